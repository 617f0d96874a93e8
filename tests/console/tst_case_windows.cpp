/*
 * Drives the engineer and manager console windows from the outside: widgets are found by object
 * name, and what they show is compared with fixed texts or with the stored case. The data-driven
 * tests only build a window through makeWindow() and read its properties, while the workflow tests
 * show it, click through a case's life and read the row back with storedCase(). Message texts
 * raised on the way collect in the recorder shared by the class, so init() has to empty it before
 * each test, or the exact lists compared at the end would hold earlier entries.
 */
#include "case_test_fixture.h"
#include "engineerwindow.h"
#include "managerwindow.h"
#include "message_recorder.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTextDocument>
#include <QTimer>

#include <memory>

using namespace quillon::cases;
using namespace casetest;

namespace {

// Identifies the page by object name and not by its index in the stack, so the checks survive a
// page being added or moved. The window must already have a stackedWidget child with a current
// page.
QString currentPage(QMainWindow *window)
{
    return window->findChild<QStackedWidget *>("stackedWidget")->currentWidget()->objectName();
}

// Double-clicks the row of `id` in the view as a user would.
bool doubleClickCase(QTableView *view, qlonglong id)
{
    // The id is read from column 0, so the row is found whatever order the list is in. Without a
    // match the result is false, which callers turn into a failure with QVERIFY.
    QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (model->data(index).toLongLong() != id)
            continue;
        // visualRect() is in viewport coordinates, so a row scrolled out of sight would give a
        // point outside the viewport and the clicks would miss it.
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        // The single click has to come first and at the same point: an item view reports a
        // double-click only for the index that was pressed before, and otherwise treats the event
        // as a plain press.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        return true;
    }
    return false;
}

// Both consoles come back as a QMainWindow, since the tests reach everything through findChild().
// Deleting through the base pointer works because QObject's destructor is virtual.
std::unique_ptr<QMainWindow> makeWindow(bool manager)
{
    if (manager)
        return std::make_unique<ManagerWindow>();
    return std::make_unique<EngineerWindow>();
}

// Waits for the case actions before returning, so a caller can check the stored case or the
// recorded messages on its next line. The named button must exist in the window.
void click(QMainWindow *window, const char *button)
{
    QTest::mouseClick(window->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
    casetest::waitForCaseActions(window);
}

} // namespace

// Qt Test pairs a slot with its rows by the "_data" suffix, so renaming a test means renaming its
// data slot too.
class TestCaseWindows : public QObject
{
    Q_OBJECT

    MessageRecorder recorder;

private slots:
    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression("QMetaObject::connectSlotsByName"));
        QVERIFY(connectConsole());
    }
    // Runs before each test function and again before each data row, so no row sees messages or
    // cases left by the one before.
    void init()
    {
        recorder.clear();
        resetCases();
    }

    void caseWidgetsShowTheirTexts_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QString>("object");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("expected");
        // Widgets with the same job often have different object names in the two consoles, so the
        // loop picks the name by console and keeps the expected text in one place.
        for (bool manager : {false, true}) {
            const char *console = manager ? "manager" : "engineer";
            // The tag joins console and object, as in "engineer pushButton_Take_Case". Checking a
            // second property of the same object would repeat the tag, so it would need a longer
            // one.
            auto row = [&](const char *object, const char *property, const char *expected) {
                QTest::addRow("%s %s", console, object) << manager << QString::fromLatin1(object)
                                                        << QByteArray(property) << QString::fromUtf8(expected);
            };
            row("pushButton_Chat_Refresh_CasesToday", "text", "REFRESH LIST");
            row("page_Case_Details", "title", "Case Details");  // the page's group box, see below
            row(manager ? "comboBox_Details_HandoverTo" : "comboBox_ITEngineer", "placeholderText", "Select...");
            row(manager ? "comboBox_Details_Case_Status" : "comboBox_Case_Status", "placeholderText", "");
            // The leading space belongs to the button's text. The comparison is exact, so dropping
            // it here or in the form fails the row.
            row(manager ? "pushButton_Details_Take_Case" : "pushButton_Take_Case", "text", " Take Case");
            row(manager ? "pushButton_Details_Handover_Case" : "pushButton_Handover_Case", "text", " Handover Case");
            row(manager ? "pushButton_Details_Updat_Case" : "pushButton_Update_Case", "text", " Update Case");
            row(manager ? "pushButton_Details_Close_Case" : "pushButton_Close_Cases", "text", " Close Case");
        }
        // For widgets checked in the manager window only; the tag always starts with "manager" and
        // the manager column is fixed to true.
        auto managerRow = [](const char *object, const char *property, const char *expected) {
            QTest::addRow("manager %s", object) << true << QString::fromLatin1(object) << QByteArray(property)
                                                << QString::fromUtf8(expected);
        };
        managerRow("groupBox", "title", "Filter Cases");
        managerRow("comboBox_By_Engineer", "placeholderText", "Select...");
        managerRow("comboBox_By_Cases_Status", "placeholderText", "Select...");
        managerRow("pushButton_Search_Cases", "text", " Search");
        managerRow("dateEdit_Start_Date", "displayFormat", "yyyy/MM/dd HH:mm:ss");
        managerRow("dateEdit_End_Date", "displayFormat", "yyyy/MM/dd HH:mm:ss");
    }
    void caseWidgetsShowTheirTexts()
    {
        QFETCH(bool, manager);
        QFETCH(QString, object);
        QFETCH(QByteArray, property);
        QFETCH(QString, expected);
        const auto window = makeWindow(manager);
        QWidget *widget = window->findChild<QWidget *>(object);
        QVERIFY2(widget, qPrintable(object));
        // A page is a plain container without a title of its own, so the check moves to the group
        // box inside it.
        if (object.startsWith("page_"))
            widget = widget->findChild<QGroupBox *>();
        // Reading by property name lets one test cover titles, button texts, placeholders and date
        // formats. A misspelt property gives an invalid QVariant, whose string is empty, so a row
        // expecting some text fails.
        QCOMPARE(widget->property(property).toString(), expected);
    }

    void managerActionButtonsSitInTheFunctionBox()
    {
        ManagerWindow window;
        for (const char *name : {"pushButton_Details_Take_Case", "pushButton_Details_Handover_Case",
                                 "pushButton_Details_Updat_Case", "pushButton_Details_Close_Case"}) {
            // Only the direct parent counts. A layout is never a widget's parent, so a button laid
            // out in the box has the box itself here, while one wrapped in another widget gives
            // null from the cast and fails under its own name.
            auto *box = qobject_cast<QGroupBox *>(window.findChild<QPushButton *>(QLatin1String(name))->parentWidget());
            QVERIFY2(box && box->title() == QStringLiteral("Function"), name);
        }
    }

    void casePagesCarryTheirLabels_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("labels");
        // One list serves both consoles: their details pages must carry the same labels, so a
        // label added to this list is demanded of both.
        const QStringList details = {"ID Number:", "Employee Name:", "Department:", "Case Type:", "Case Level:",
                                     "Case Status:", "Create Time:", "Solved Time:", "IT Engineer:",
                                     "Handover To:", "Attachment:", "Description:", "Solution:", "Remark:"};
        QTest::newRow("engineer details") << false << "page_Case_Details" << details;
        QTest::newRow("manager details") << true << "page_Case_Details" << details;
        QTest::newRow("engineer chat") << false << "page_Chat" << QStringList{"New Cases Today:"};
        QTest::newRow("manager chat") << true << "page_Chat" << QStringList{"New Cases Today:"};
        QTest::newRow("manager search") << true << "page_Cases_By_Engineer"
                                        << QStringList{"IT Engineer:", "Case Status:", "Start Date:", "End Data:"};
    }
    void casePagesCarryTheirLabels()
    {
        QFETCH(bool, manager);
        QFETCH(QString, page);
        QFETCH(QStringList, labels);
        const auto window = makeWindow(manager);
        // Gathers labels at any depth below the page. The loop after it asks only that each
        // expected text is among them, so extra labels and their order do not matter.
        QStringList shown;
        for (const QLabel *label : window->findChild<QWidget *>(page)->findChildren<QLabel *>())
            shown << label->text();
        for (const QString &label : labels)
            QVERIFY2(shown.contains(label), qPrintable(label));
    }

    // Only the engineer's list views explain the double-click; "&&" shows as one "&".
    void listPagesCarryTheirTitleAndTip_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        // Ties each view to its page and title by hand, because the object names follow no common
        // pattern. The engineer has six lists and the manager seven, since the manager's open and
        // hold cases are on separate pages.
        const struct {
            bool manager;
            const char *view, *page, *title;
        } lists[] = {
            {false, "tableView_AllCases", "page_AllCases", "All Cases"},
            {false, "tableView_All_Open_Hold_Cases", "page_AllOpenHoldCases", "All Open && Hold Cases"},
            {false, "tableView_All_Closed_Cases", "page_AllClosedCases", "All Closed Cases"},
            {false, "tableView_AllMy_Cases", "page_AllMyCases", "All My Cases"},
            {false, "tableView_All_My_Open_Hold_Cases", "page_AllMyOpenHoldCases", "All My Open && Hold Cases"},
            {false, "tableView_AllMy_Closed_Cases", "page_AllMyClosedCases", "All My Closed Cases"},
            {true, "AllCasestableView", "page_All_Cases", "All Cases"},
            {true, "tableView_All_Open_Cases", "page_All_Open_Cases", "All Open Cases"},
            {true, "tableView_All_Hold_Cases", "page_All_Hold_Cases", "All Hold Cases"},
            {true, "tableView_All_Closed_Cases", "page_All_Closed_Cases", "All Closed Cases"},
            {true, "tableView_All_My_Cases", "page_All_My_Cases", "All My Cases"},
            {true, "tableView_All_My_OpenHold_Cases", "page_All_My_OpenHold_Cases", "All My Open && Hold Cases"},
            {true, "tableView_All_My_Closed_Cases", "page_All_My_Closed_Cases", "All My Closed Cases"},
        };
        for (const auto &l : lists)
            QTest::addRow("%s %s", l.manager ? "manager" : "engineer", l.view)
                << l.manager << QString::fromLatin1(l.view) << QString::fromLatin1(l.page)
                << QString::fromLatin1(l.title);
    }
    void listPagesCarryTheirTitleAndTip()
    {
        QFETCH(bool, manager);
        QFETCH(QString, view);
        QFETCH(QString, page);
        QFETCH(QString, title);
        const auto window = makeWindow(manager);
        // title() returns the raw string, so "All Open && Hold Cases" is compared with both
        // ampersands although the screen shows one.
        QCOMPARE(window->findChild<QWidget *>(page)->findChild<QGroupBox *>()->title(), title);
        const QString tip = window->findChild<QTableView *>(view)->toolTip();
        // The manager's views must have no tip at all, so the checks on wording and style below
        // apply to the engineer only.
        if (manager) {
            QVERIFY(tip.isEmpty());
            return;
        }
        // The tip is HTML. Passing it through a document leaves the words alone, so they can be
        // compared without the markup; the font size and colour are then looked for in the raw
        // string.
        QTextDocument shown;
        shown.setHtml(tip);
        QCOMPARE(shown.toPlainText(), QStringLiteral("Double click on the row then jump to case details page automatically."));
        QVERIFY(tip.contains("font-size:10pt") && tip.contains("color:#6d6d6d"));
    }

    // The dates are wall times in UTC: what the edit shows is what the search uses.
    void searchStartsOnTheDefaultRange()
    {
        ManagerWindow window;
        // Built in UTC because QDateTime compares instants: 08:00 local time would match the edit
        // only on a machine whose zone is at UTC.
        const QDateTime start(QDate(2021, 12, 22), QTime(8, 0), Qt::UTC);
        const QDateTime end(QDate(2022, 11, 1), QTime(8, 0), Qt::UTC);
        const QList<QPair<const char *, QDateTime>> edits = {{"dateEdit_Start_Date", start},
                                                              {"dateEdit_End_Date", end}};
        for (const auto &[name, initial] : edits) {
            auto *edit = window.findChild<QDateTimeEdit *>(QLatin1String(name));
            QCOMPARE(edit->timeSpec(), Qt::UTC);
            QVERIFY(edit->calendarPopup());
            QCOMPARE(edit->dateTime(), initial);
            // Equal date-times may still have different time specs, so the comparison above does
            // not prove this one and the spec is checked separately.
            QCOMPARE(edit->dateTime().timeSpec(), Qt::UTC);
        }
    }

    void engineerWorksACaseFromItsMenusAndButtons()
    {
        NewCase c;
        // Takes the time from the database server's clock, so that "today" means the same day for
        // the stored case and for the server, whatever the test machine's clock says.
        c.created = adminScalar("select date_format(now(), '%Y-%m-%d %H:%i:%s')").toString();
        const qlonglong id = insertCase(c);
        EngineerWindow window;
        // No login runs here, so the signed-in name is set by hand. The case taken below is
        // expected to be stored under it.
        window.loginUserName = "bob";
        // The start-up fill of the handover box leaves no choice made.
        window.on_comboBox_ITEngineer_NameList();
        QCOMPARE(window.findChild<QComboBox *>("comboBox_ITEngineer")->count(), 3);
        // Index -1 means no choice, which is the state in which a combo box shows its placeholder
        // text.
        QCOMPARE(window.findChild<QComboBox *>("comboBox_ITEngineer")->currentIndex(), -1);
        window.resize(1400, 900);
        window.show();
        // The clicks below need real row and button geometry, so the window must be laid out and
        // on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        click(&window, "pushButton_Chat_Refresh_CasesToday");
        auto *today = window.findChild<QTableView *>("tableView_Cases_Today");
        QCOMPARE(today->model()->rowCount(), 1);
        QCOMPARE(currentPage(&window), QStringLiteral("page_Chat"));

        // A double-click opens the case, then the activation rebuilds the list.
        QAbstractItemModel *before = today->model();
        QVERIFY(doubleClickCase(today, id));
        QCOMPARE(currentPage(&window), QStringLiteral("page_Case_Details"));
        QCOMPARE(window.findChild<QLineEdit *>("lineEdit_Details_ID")->text(), QString::number(id));
        // A new model object shows that the list was rebuilt and not just left as it was. The old
        // pointer is compared but never dereferenced, because its model may be gone by now.
        QVERIFY(today->model() != before);

        click(&window, "pushButton_Take_Case");
        QCOMPARE(storedCase(id).at(0).toString(), QStringLiteral("bob"));
        auto *handover = window.findChild<QComboBox *>("comboBox_ITEngineer");
        handover->setCurrentIndex(handover->findText("ann"));
        click(&window, "pushButton_Handover_Case");
        window.findChild<QPlainTextEdit *>("plainTextEdit_Solution")->setPlainText("swapped the mouse");
        click(&window, "pushButton_Update_Case");
        click(&window, "pushButton_Close_Cases");
        // One message for each button, in click order: take, handover, update, close. Taking a
        // case is the one that reports "update records". The spelling is compared letter for
        // letter.
        QCOMPARE(recorder.texts(), (QStringList{"Sucess to update records!", "Sucess to handover the case!",
                                                "Sucess to update the case!", "Sucess to close the case!"}));
        // As used here, storedCase() gives the engineer at 0, the status at 1, the remark at 2 and
        // the solution at 3. The final engineer must be bob, the signed-in one, although the
        // handover named ann.
        const QVariantList stored = storedCase(id);
        QCOMPARE(stored.mid(0, 2), (QVariantList{"bob", "Closed"}));
        QCOMPARE(stored.at(2).toString(), window.findChild<QPlainTextEdit *>("plainTextEdit_Remark")->toPlainText());
        QCOMPARE(stored.at(3).toString(), QStringLiteral("swapped the mouse"));

        window.findChild<QAction *>("actionAll_My_Closed_Cases")->trigger();
        QCOMPARE(currentPage(&window), QStringLiteral("page_AllMyClosedCases"));
        auto *mine = window.findChild<QTableView *>("tableView_AllMy_Closed_Cases");
        QCOMPARE(mine->model()->rowCount(), 1);
        QVERIFY(doubleClickCase(mine, id));
        QCOMPARE(window.findChild<QComboBox *>("comboBox_Case_Status")->currentText(), QStringLiteral("Closed"));
        // The box was filled once at the start; opening a case again must not append the names a
        // second time, which would make six.
        QCOMPARE(handover->count(), 3);

        // The sixth list, the engineer's own closed cases, is left out because it was opened and
        // checked just above.
        const QList<QPair<const char *, const char *>> menus = {
            {"actionAll_Cases", "page_AllCases"},
            {"actionAll_Open_Hold_Cases", "page_AllOpenHoldCases"},
            {"actionAll_Closed_Cases", "page_AllClosedCases"},
            {"actionAll_My_Cases", "page_AllMyCases"},
            {"actionAll_My_Open_Cases", "page_AllMyOpenHoldCases"},
        };
        for (const auto &[action, page] : menus) {
            window.findChild<QAction *>(action)->trigger();
            QCOMPARE(currentPage(&window), QLatin1String(page));
        }
    }

    void engineerTimerRefreshesNewCasesToday()
    {
        NewCase c;
        c.created = adminScalar("select date_format(now(), '%Y-%m-%d %H:%i:%s')").toString();
        insertCase(c);
        EngineerWindow window;
        auto *today = window.findChild<QTableView *>("tableView_Cases_Today");
        // The list has no model until its first refresh, so a model appearing later can only come
        // from a refresh.
        QVERIFY(!today->model());
        // Restarting with a 1 ms interval replaces the timer's own, so the test does not wait for
        // it. The next line runs the event loop until the timeout has filled the list.
        window.findChild<QTimer *>("timer_CasesToday")->start(1);
        QTRY_VERIFY(today->model() && today->model()->rowCount() == 1);
    }

    void managerSearchesAndUpdatesACase()
    {
        NewCase c;
        // Stored as ann's case on hold before the window exists, so the search by ann has exactly
        // one row to find and the details page must show "Hold".
        c.engineer = "ann";
        c.status = "Hold";
        const qlonglong id = insertCase(c);
        ManagerWindow window;
        window.loginUserName = "max";
        window.resize(1400, 1000);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        window.findChild<QAction *>("actionCases_By_Engineer")->trigger();
        QCOMPARE(currentPage(&window), QStringLiteral("page_Cases_By_Engineer"));
        auto *engineer = window.findChild<QComboBox *>("comboBox_By_Engineer");
        engineer->setCurrentIndex(engineer->findText("ann"));
        // Only the engineer was chosen; the status and both dates stay as the window set them up.
        click(&window, "pushButton_Search_Cases");
        auto *results = window.findChild<QTableView *>("tableView_SearchByEngineer");
        QCOMPARE(results->model()->rowCount(), 1);

        QVERIFY(doubleClickCase(results, id));
        QCOMPARE(currentPage(&window), QStringLiteral("page_Case_Details"));
        QCOMPARE(window.findChild<QComboBox *>("comboBox_Details_Case_Status")->currentText(), QStringLiteral("Hold"));
        window.findChild<QComboBox *>("comboBox_Details_Case_Status")->setCurrentText("Open");
        // The tags are typed as plain text and must be stored as those same characters, which the
        // check on the solution below would catch if the editor's HTML were saved instead.
        window.findChild<QTextEdit *>("textEdit_Details_Solution")->setPlainText("<i>reset</i> the switch");
        click(&window, "pushButton_Details_Updat_Case");
        click(&window, "pushButton_Details_Take_Case");
        auto *handover = window.findChild<QComboBox *>("comboBox_Details_HandoverTo");
        handover->setCurrentIndex(handover->findText("bob"));
        click(&window, "pushButton_Details_Handover_Case");
        click(&window, "pushButton_Details_Close_Case");
        // The update comes first here, unlike in the engineer's test, so its message leads the
        // list and "update records" from taking the case is second.
        QCOMPARE(recorder.texts(), (QStringList{"Sucess to update the case!", "Sucess to update records!",
                                                "Sucess to handover the case!", "Sucess to close the case!"}));
        const QVariantList stored = storedCase(id);
        QCOMPARE(stored.mid(0, 2), (QVariantList{"max", "Closed"}));
        QCOMPARE(stored.at(3).toString(), QStringLiteral("<i>reset</i> the switch"));
        // Expects four separators of 53 asterisks in the remark, as many as the buttons clicked.
        // count() includes overlapping matches, so a run of 54 would count as two and the length
        // must be exact.
        QCOMPARE(stored.at(2).toString().count(QString(53, QLatin1Char('*'))), 4);

        const QList<QPair<const char *, const char *>> menus = {
            {"actionAll_Cases", "page_All_Cases"},
            {"actionAll_Open_Cases", "page_All_Open_Cases"},
            {"actionAll_Hold_Cases", "page_All_Hold_Cases"},
            {"actionAll_Closed_Cases", "page_All_Closed_Cases"},
            {"actionAll_My_Cases", "page_All_My_Cases"},
            {"actionAll_My_Open_Hold_Cases", "page_All_My_OpenHold_Cases"},
            {"actionAll_My_Closed_Cases", "page_All_My_Closed_Cases"},
        };
        for (const auto &[action, page] : menus) {
            window.findChild<QAction *>(action)->trigger();
            QCOMPARE(currentPage(&window), QLatin1String(page));
        }
        // The loop's last action has just opened this list, and the case max closed above must be
        // its single row.
        auto *closed = window.findChild<QTableView *>("tableView_All_My_Closed_Cases");
        QCOMPARE(closed->model()->rowCount(), 1);
    }

    void managerTimersRefreshNewCasesToday()
    {
        NewCase c;
        c.created = adminScalar("select date_format(now(), '%Y-%m-%d %H:%i:%s')").toString();
        insertCase(c);
        // Each timer gets a fresh window, so a list filled through the first cannot pass for a
        // refresh by the second.
        for (const char *timer : {"timer_CasesToday", "timer_ContactList"}) {
            ManagerWindow window;
            auto *today = window.findChild<QTableView *>("tableView_Cases_Today");
            // The list may or may not have a model already, so the wait below asks for a different
            // one before it looks at the row count.
            QAbstractItemModel *before = today->model();
            window.findChild<QTimer *>(QLatin1String(timer))->start(1);
            QTRY_VERIFY(today->model() && today->model() != before && today->model()->rowCount() == 1);
        }
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc output is included below
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestCaseWindows)
#include "tst_case_windows.moc"
