#include "case_test_fixture.h"
#include "case_schema.h"
#include "engineerwindow.h"
#include "managerwindow.h"
#include "message_recorder.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStackedWidget>
#include <QTableView>

#include <memory>

using namespace quillon::cases;
using namespace casetest;

namespace {
struct Console {
    std::unique_ptr<QMainWindow> window;
    CaseController *cases = nullptr;
    QString user;
};

Console makeConsole(bool manager, const QString &user)
{
    Console c;
    c.user = user;
    if (manager)
        c.window = std::make_unique<ManagerWindow>();
    else
        c.window = std::make_unique<EngineerWindow>();
    c.cases = new CaseController(c.window.get(), manager ? managerCaseConfig() : engineerCaseConfig(),
                                 [user] { return user; });
    return c;
}
} // namespace

class TestCaseLists : public QObject
{
    Q_OBJECT

    MessageRecorder recorder;
    QList<qlonglong> seeded;

private slots:
    void initTestCase()
    {
        QVERIFY(connectConsole());
        resetCases();
        const QList<QPair<QString, QString>> cases = {
            {"Open", "UnOwned"}, {"Hold", "bob"}, {"Closed", "bob"}, {"Open", "bob"},
            {"Closed", "ann"},   {"Hold", "o'brien\\%_ é"}, {"Open", "Bob"}, {"Closed", "o'brien\\%_ é"},
        };
        for (const auto &[status, engineer] : cases) {
            NewCase c;
            c.status = status;
            c.engineer = engineer;
            seeded << insertCase(c);
        }
    }

    void listsHoldTheirCases_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<int>("list");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QList<int>>("expected");  // positions in the seeded cases, 1-based
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("page");

        const QString quoteName = QStringLiteral("o'brien\\%_ é");
        QTest::newRow("engineer all") << false << int(CaseList::All) << "bob" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8}
                                      << "tableView_AllCases" << "page_AllCases";
        QTest::newRow("engineer open and hold") << false << int(CaseList::OpenHold) << "bob" << QList<int>{1, 2, 4, 6, 7}
                                                << "tableView_All_Open_Hold_Cases" << "page_AllOpenHoldCases";
        QTest::newRow("engineer closed") << false << int(CaseList::Closed) << "bob" << QList<int>{3, 5, 8}
                                         << "tableView_All_Closed_Cases" << "page_AllClosedCases";
        QTest::newRow("engineer my (exact name, not 'Bob')") << false << int(CaseList::My) << "bob" << QList<int>{2, 3, 4}
                                                             << "tableView_AllMy_Cases" << "page_AllMyCases";
        QTest::newRow("engineer my open and hold") << false << int(CaseList::MyOpenHold) << "bob" << QList<int>{2, 4}
                                                   << "tableView_All_My_Open_Hold_Cases" << "page_AllMyOpenHoldCases";
        QTest::newRow("engineer my closed") << false << int(CaseList::MyClosed) << "bob" << QList<int>{3}
                                            << "tableView_AllMy_Closed_Cases" << "page_AllMyClosedCases";
        QTest::newRow("engineer my, quoted name") << false << int(CaseList::My) << quoteName << QList<int>{6, 8}
                                                  << "tableView_AllMy_Cases" << "page_AllMyCases";
        QTest::newRow("engineer my open and hold, quoted name")
            << false << int(CaseList::MyOpenHold) << quoteName << QList<int>{6}
            << "tableView_All_My_Open_Hold_Cases" << "page_AllMyOpenHoldCases";
        QTest::newRow("engineer my, unknown name") << false << int(CaseList::My) << "nobody" << QList<int>{}
                                                   << "tableView_AllMy_Cases" << "page_AllMyCases";
        QTest::newRow("manager all") << true << int(CaseList::All) << "max" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8}
                                     << "AllCasestableView" << "page_All_Cases";
        QTest::newRow("manager open") << true << int(CaseList::Open) << "max" << QList<int>{1, 4, 7}
                                      << "tableView_All_Open_Cases" << "page_All_Open_Cases";
        QTest::newRow("manager hold") << true << int(CaseList::Hold) << "max" << QList<int>{2, 6}
                                      << "tableView_All_Hold_Cases" << "page_All_Hold_Cases";
        QTest::newRow("manager closed") << true << int(CaseList::Closed) << "max" << QList<int>{3, 5, 8}
                                        << "tableView_All_Closed_Cases" << "page_All_Closed_Cases";
        QTest::newRow("manager my") << true << int(CaseList::My) << "ann" << QList<int>{5}
                                    << "tableView_All_My_Cases" << "page_All_My_Cases";
        QTest::newRow("manager my open and hold") << true << int(CaseList::MyOpenHold) << "bob" << QList<int>{2, 4}
                                                  << "tableView_All_My_OpenHold_Cases" << "page_All_My_OpenHold_Cases";
        QTest::newRow("manager my closed, quoted name") << true << int(CaseList::MyClosed) << quoteName << QList<int>{8}
                                                        << "tableView_All_My_Closed_Cases" << "page_All_My_Closed_Cases";
    }
    void listsHoldTheirCases()
    {
        QFETCH(bool, manager);
        QFETCH(int, list);
        QFETCH(QString, user);
        QFETCH(QList<int>, expected);
        QFETCH(QString, view);
        QFETCH(QString, page);

        Console console = makeConsole(manager, user);
        QVERIFY2(console.cases->missingWidgets().isEmpty(), qPrintable(console.cases->missingWidgets().join(',')));
        console.cases->setUpCaseList(CaseList(list));

        CaseListModel *model = console.cases->listModel(CaseList(list));
        QVERIFY(model);
        QList<qlonglong> want;
        for (int position : expected)
            want << seeded.at(position - 1);
        QCOMPARE(ids(model), want);

        auto *table = console.window->findChild<QTableView *>(view);
        QCOMPARE(table->model(), model);
        const QStringList labels = {"ID Num", "Employee Name", "Department", "Case Type", "Case Level",
                                    "Description", "Create Time", "Case Status", "Solution", "Solved Time",
                                    "Attachment", "HelpDesk", "Remark"};
        QCOMPARE(model->columnCount(), 13);
        for (int column = 0; column < 13; ++column)
            QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), labels.at(column));
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
        auto *stack = console.window->findChild<QStackedWidget *>("stackedWidget");
        QCOMPARE(stack->currentWidget()->objectName(), page);
        QVERIFY(recorder.boxes.isEmpty());
    }

    void rebuildingKeepsOneModelPerList()
    {
        Console console = makeConsole(false, "bob");
        auto *view = console.window->findChild<QTableView *>("tableView_AllCases");
        console.cases->setUpCaseList(CaseList::All);
        flushDeletes();
        const qsizetype selectionModels = view->findChildren<QItemSelectionModel *>().size();
        for (int i = 0; i < 5; ++i) {
            console.cases->setUpCaseList(CaseList::All);
            console.cases->setUpCaseList(CaseList::Today);
        }
        flushDeletes();
        QCOMPARE(console.window->findChildren<CaseListModel *>().size(), 2);
        QCOMPARE(view->findChildren<QItemSelectionModel *>().size(), selectionModels);
        QCOMPARE(view->model(), console.cases->listModel(CaseList::All));
        QCOMPARE(ids(console.cases->listModel(CaseList::All)).size(), seeded.size());
    }

    void newCasesTodayFollowsTheServersDay_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::newRow("engineer") << false;
        QTest::newRow("manager") << true;
    }
    void newCasesTodayFollowsTheServersDay()
    {
        QFETCH(bool, manager);
        QList<qlonglong> added;
        for (const char *when : {"CURRENT_DATE() - INTERVAL 1 SECOND", "CURRENT_DATE()", "NOW()",
                                 "CURRENT_DATE() + INTERVAL 1 DAY"}) {
            added << insertCase(NewCase());
            QVERIFY(adminExec(QStringLiteral("update Ticket set issueCreateTime = %1 where id = ?").arg(when),
                              {added.last()}));
        }
        Console console = makeConsole(manager, "bob");
        auto *stack = console.window->findChild<QStackedWidget *>("stackedWidget");
        QWidget *before = stack->currentWidget();
        console.cases->setUpCaseList(CaseList::Today);

        QCOMPARE(ids(console.cases->listModel(CaseList::Today)), (QList<qlonglong>{added.at(1), added.at(2)}));
        QCOMPARE(stack->currentWidget(), before);
        auto *view = console.window->findChild<QTableView *>("tableView_Cases_Today");
        QList<int> visible;
        for (int column = 0; column < 13; ++column)
            if (!view->isColumnHidden(column))
                visible << column;
        QCOMPARE(visible, (QList<int>{0, 1, 2, 6}));
        QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(view->horizontalHeader()->styleSheet(),
                 QStringLiteral("QHeaderView::section {color: black;padding-left: 4px;border: 1px solid #6c6c6c;}"));
        QCOMPARE(view->verticalHeader()->defaultAlignment(), Qt::AlignVCenter);
        adminExec("delete from Ticket where id >= ?", {added.first()});
    }

    void longListsArriveAPageAtATime()
    {
        const qlonglong before = adminScalar("select count(*) from Ticket").toLongLong();
        QVERIFY(adminExec("insert into Ticket (employeeName, issueCreateTime, issueStatus, itEngineer) "
                          "select concat('bulk', seq), '2022-06-01 08:00:00', 'Closed', 'bulk' from seq_1_to_600"));
        Console console = makeConsole(false, "bulk");
        console.cases->setUpCaseList(CaseList::MyClosed);
        CaseListModel *model = console.cases->listModel(CaseList::MyClosed);
        QCOMPARE(model->rowCount(), CaseListModel::kPageSize);
        QVERIFY(model->canFetchMore());
        while (model->canFetchMore())
            model->fetchMore();
        const QList<qlonglong> all = ids(model);
        QCOMPARE(all.size(), 600);
        QVERIFY(std::is_sorted(all.cbegin(), all.cend()));
        QCOMPARE(QSet<qlonglong>(all.cbegin(), all.cend()).size(), 600);

        // The view asks for more by itself when scrolled to the end.
        console.cases->setUpCaseList(CaseList::MyClosed);
        model = console.cases->listModel(CaseList::MyClosed);
        auto *view = console.window->findChild<QTableView *>("tableView_AllMy_Closed_Cases");
        console.window->resize(1000, 600);
        console.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(console.window.get()));
        view->scrollToBottom();
        QTRY_VERIFY(model->rowCount() > CaseListModel::kPageSize);
        adminExec("delete from Ticket where itEngineer = 'bulk'");
        QCOMPARE(adminScalar("select count(*) from Ticket").toLongLong(), before);
    }

    void unreachableServerLeavesHeadersAndNoRows()
    {
        Console console = makeConsole(true, "max");
        breakConnection();
        console.cases->setUpCaseList(CaseList::Open);
        CaseListModel *model = console.cases->listModel(CaseList::Open);
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(model->headerData(7, Qt::Horizontal).toString(), QStringLiteral("Case Status"));
        QCOMPARE(console.window->findChild<QStackedWidget *>("stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("page_All_Open_Cases"));
        QVERIFY(recorder.boxes.isEmpty());
        QVERIFY(connectConsole());
    }
};

QTEST_MAIN(TestCaseLists)
#include "tst_case_lists.moc"
