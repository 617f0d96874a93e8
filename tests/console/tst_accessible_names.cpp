// Every control of every console window has a name a screen reader can say, Tab moves on
// from every text box, and every case list opens, and sorts, from the keyboard.
#include "accessible_names.h"
#include "case_test_fixture.h"
#include "database_backup_dialog.h"
#include "dialogdonate.h"
#include "dialoghelp.h"
#include "dialogupgrade.h"
#include "mainwidget.h"
#include "message_recorder.h"

#include <QAction>
#include <QHeaderView>
#include <QStackedWidget>
#include <QTableView>

using namespace casetest;

namespace {

// Shows every page the window's menus lead to (reports and libraries are made on first use).
void openEveryPage(QMainWindow *window, const QStringList &actions)
{
    // An action that is not found records a failure and leaves this helper at once, so the actions
    // after it in the list are not triggered. The order of the list is the order in which the
    // pages open, and the last one stays in front.
    for (const QString &name : actions) {
        auto *action = window->findChild<QAction *>(name);
        QVERIFY2(action, qPrintable(name));
        action->trigger();
    }
}

} // namespace

// Both tests are driven by data rows and share the console connection that initTestCase opens. The
// first looks at whole windows and dialogs, the second drives one case list per row with key
// presses.
class TestAccessibleNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression("QMetaObject::connectSlotsByName"));
        QVERIFY(connectConsole());
        resetCases();
    }

    void everyControlIsNamed_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("sign-in") << "sign-in";
        QTest::newRow("engineer") << "engineer";
        QTest::newRow("manager") << "manager";
        QTest::newRow("help") << "help";
        QTest::newRow("donate") << "donate";
        QTest::newRow("upgrade") << "upgrade";
        QTest::newRow("backup") << "backup";
    }

    // Picks the widget tree to examine by the row's name, opens its pages if it is a console
    // window, then asks the two helpers for controls without a name and for widgets that swallow
    // Tab. The "sign-in" row matches no branch, so root keeps pointing at the login widget itself.
    void everyControlIsNamed()
    {
        QFETCH(QString, window);
        MessageRecorder recorder;
        // The engineer and manager windows are members of this widget, so every row builds all
        // three, and root may point into it for as long as the function runs.
        mainWidget login;
        std::unique_ptr<QWidget> dialog;
        QWidget *root = &login;
        if (window == "engineer") {
            root = &login.engineerWindow;
            login.engineerWindow.loginUserName = QStringLiteral("ann");
            openEveryPage(&login.engineerWindow, {"actionWeekly_Report", "actionMonthly_Report", "actionYearly_Report",
                                                  "actionKnowledge_Center", "actionAll_Cases"});
        } else if (window == "manager") {
            root = &login.managerWindow;
            login.managerWindow.loginUserName = QStringLiteral("max");
            openEveryPage(&login.managerWindow, {"actionHelpDesk_Support_Report", "actionCase_Stastics",
                                                 "actionKnowledge_Library", "actionKnowledge_Library_Settings",
                                                 "actionCases_By_Engineer", "actionAll_Cases"});
        } else if (window == "help") {
            dialog = std::make_unique<DialogHelp>();
        } else if (window == "donate") {
            dialog = std::make_unique<DialogDonate>();
        } else if (window == "upgrade") {
            dialog = std::make_unique<DialogUpgrade>();
        } else if (window == "backup") {
            dialog = std::make_unique<DatabaseBackupDialog>();
        }
        if (dialog)
            root = dialog.get();
        // The helper returns a list, and the failure text joins it, so one run reports every
        // unnamed control of the window. The Tab check below is reached once this list is empty.
        const QStringList unnamed = testsupport::unnamedControls(root);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        const QStringList traps = testsupport::tabTraps(root);
        QVERIFY2(traps.isEmpty(), qPrintable(QStringLiteral("Tab is typed into ") + traps.join(QStringLiteral(", "))));
    }

    // Return opens the selected case in every list (New Cases Today used to reload instead),
    // Alt+Up and Alt+Down sort by the current column as a header click would.
    void listsOpenAndSortFromTheKeyboard_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<int>("list");
        // One row per list that a console's configuration names, so a list added to either
        // configuration is tested without a change here. The list travels as an int and is cast
        // back in the test.
        for (bool manager : {false, true})
            for (const quillon::cases::CaseListPlace &place :
                 (manager ? quillon::cases::managerCaseConfig() : quillon::cases::engineerCaseConfig()).lists)
                QTest::addRow("%s %s", manager ? "manager" : "engineer", qPrintable(place.view))
                    << manager << int(place.list);
    }

    // Puts two cases that differ in description and id into the list under test, then sorts and
    // opens them with keys. Because a is inserted before b, a has the lower id, which is what the
    // sort checks rely on.
    void listsOpenAndSortFromTheKeyboard()
    {
        QFETCH(bool, manager);
        QFETCH(int, list);
        resetCases();
        NewCase first;
        first.engineer = QStringLiteral("ann");
        // Today's date, the engineer ann and a status that fits the list together make the same
        // two cases show up in whichever list the row names. With a fixed date the list of today's
        // cases would stay empty and the row count of 2 below would fail.
        first.created = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        first.status = list == int(quillon::cases::CaseList::Closed) || list == int(quillon::cases::CaseList::MyClosed)
                           ? QStringLiteral("Closed")
                           : list == int(quillon::cases::CaseList::Hold) ? QStringLiteral("Hold") : QStringLiteral("Open");
        NewCase second = first;
        second.description = QStringLiteral("Screen flickers");
        const qlonglong a = insertCase(first);
        const qlonglong b = insertCase(second);

        Page page(manager, QStringLiteral("ann"));
        page.window->show();
        page.cases->setUpCaseList(quillon::cases::CaseList(list));
        QTableView *view = nullptr;
        // Looks up the view through the configuration, since the two windows may name the widget
        // for the same list differently. If no entry matches, view stays null and the check after
        // the loop stops the test.
        for (const quillon::cases::CaseListPlace &place : page.config().lists)
            if (int(place.list) == list)
                view = page.window->findChild<QTableView *>(place.view);
        QVERIFY(view);
        QVERIFY2(!view->accessibleName().isEmpty(), "the list has no accessible name");
        QCOMPARE(view->model()->rowCount(), 2);

        view->setFocus();
        // The keys sort by the column of the current cell, so the cell has to be set first. Column
        // 0 holds the case id, so ascending order puts a in the first row and descending order
        // puts b there.
        view->setCurrentIndex(view->model()->index(0, 0));
        QTest::keyClick(view, Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(view->model()->index(0, 0).data().toLongLong(), a);
        QCOMPARE(view->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        QTest::keyClick(view, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(view->model()->index(0, 0).data().toLongLong(), b);
        QCOMPARE(view->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

        // The rows now stand as b, a with the current cell in the first row, so a plain Down has
        // to land on a, and Return has to open that case. This also shows that Alt+Down above
        // sorted without moving the selection down.
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(page.edit("lineEdit_Details_ID")->text().toLongLong(), a);
        auto *stack = page.window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        QCOMPARE(stack->currentWidget()->objectName(), page.config().detailsPage);
    }
};

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessible_names.moc"
