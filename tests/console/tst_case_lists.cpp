/*
 * Builds console windows over a seeded Ticket table and checks what the case lists hold, in which
 * order, and how they behave while being scrolled and sorted. The controller connects each view to
 * a CaseListModel, which loads rows page by page and drops pages again once more than kCachedPages
 * are held. Expected rows are worked out from the seeded cases or asked of the server through the
 * administrator's connection. The eight seeded cases stay for the whole run, so tests that add
 * rows delete them again before they end.
 */
#include "case_test_fixture.h"
#include "case_schema.h"
#include "engineerwindow.h"
#include "managerwindow.h"
#include "message_recorder.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QScrollBar>
#include <QItemSelectionModel>
#include <QStackedWidget>
#include <QTableView>

#include <memory>

using namespace quillon::cases;
using namespace casetest;

namespace {
// Can only be moved, because of the unique_ptr. Moving it leaves the window object where it is, so
// cases stays valid when makeConsole() returns.
struct Console {
    std::unique_ptr<QMainWindow> window;
    CaseController *cases = nullptr;
    QString user;
};

// Nobody signs in here: user is just the name the controller gets to pick out that person's cases.
// The lambda holds its own copy, as it is called after this function has returned.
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

// The engineer console on screen, its All Cases list built.
Console allCasesOnScreen()
{
    Console console = makeConsole(false, "bob");
    console.window->resize(1000, 600);
    console.window->show();
    console.cases->setUpCaseList(CaseList::All);
    return console;
}

// Every row of the list, read to its end; pages the model dropped on the way are read again.
QList<qlonglong> allIds(CaseListModel *model)
{
    while (model->canFetchMore())
        model->fetchMore();
    return ids(model);
}

QList<qlonglong> serverOrder(const QString &filter, const QString &order)
{
    // Both texts go into the SQL as they are, so they must be fixed strings from the tests. An
    // empty filter leaves out the where clause altogether and returns the whole table.
    QList<qlonglong> result;
    const QString where = filter.isEmpty() ? QString() : QStringLiteral(" where ") + filter;
    for (const QVariantList &row : adminRows(QStringLiteral("select id from Ticket") + where + QStringLiteral(" order by ") + order))
        result << row.first().toLongLong();
    return result;
}

void clickHeader(QTableView *view, int column)
{
    QHeaderView *header = view->horizontalHeader();
    // sectionViewportPosition() takes horizontal scrolling into account, and the click goes to the
    // viewport because that is the widget receiving the header's mouse events. The middle of the
    // section is used since a press near its edge can start a resize instead of a sort. The
    // section has to be visible.
    const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
}
} // namespace

// The recorder lives as long as the test object and is not emptied between tests, so a check that
// boxes is empty also covers the tests that ran before it.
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
        // The order matters, since listsHoldTheirCases_data() refers to these cases by position.
        // bob and Bob differ in capitals only, which tells an exact name match from one by
        // collation. The other name holds a quote, a backslash, % and _, which have a meaning in
        // SQL strings or patterns, and a letter outside ASCII.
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
        // Open cases stand at 1, 4 and 7 and those on hold at 2 and 6. The list mixes both in id
        // order, giving 1, 2, 4, 6, 7, and does not group them by status.
        QTest::newRow("engineer open and hold") << false << int(CaseList::OpenHold) << "bob" << QList<int>{1, 2, 4, 6, 7}
                                                << "tableView_All_Open_Hold_Cases" << "page_AllOpenHoldCases";
        QTest::newRow("engineer closed") << false << int(CaseList::Closed) << "bob" << QList<int>{3, 5, 8}
                                         << "tableView_All_Closed_Cases" << "page_AllClosedCases";
        // Cases 2, 3 and 4 belong to bob. Case 7 belongs to Bob, which the database holds to be
        // equal, and must stay out.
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
        // Checked first so that a widget missing from the window is reported by its name and does
        // not surface later as a null pointer.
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
        // The position of a label is the column number used throughout these tests: 0 is the id, 6
        // the creation time, 7 the status and 11 the engineer.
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
        // Objects released with deleteLater() still count as children until their deletion is
        // carried out, so this has to come before each count.
        flushDeletes();
        // A view makes a new selection model whenever it is given a model and does not delete the
        // old one itself. The number is noted here so that leftovers from rebuilding show up
        // below.
        const qsizetype selectionModels = view->findChildren<QItemSelectionModel *>().size();
        for (int i = 0; i < 5; ++i) {
            console.cases->setUpCaseList(CaseList::All);
            console.cases->setUpCaseList(CaseList::Today);
        }
        flushDeletes();
        // Eleven calls built two different lists, All and Today, so exactly two models may exist.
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
        // The four times lie around the edges of the server's day: the last second of yesterday,
        // today's midnight, now, and tomorrow's midnight. Only the second and third belong to
        // today, hence added.at(1) and added.at(2) below.
        for (const char *when : {"CURRENT_DATE() - INTERVAL 1 SECOND", "CURRENT_DATE()", "NOW()",
                                 "CURRENT_DATE() + INTERVAL 1 DAY"}) {
            added << insertCase(NewCase());
            // The expression is put into the SQL text because the server has to evaluate it; a
            // bound value would arrive as a plain string.
            QVERIFY(adminExec(QStringLiteral("update Ticket set issueCreateTime = %1 where id = ?").arg(when),
                              {added.last()}));
        }
        Console console = makeConsole(manager, "bob");
        auto *stack = console.window->findChild<QStackedWidget *>("stackedWidget");
        QWidget *before = stack->currentWidget();
        console.cases->setUpCaseList(CaseList::Today);

        QCOMPARE(ids(console.cases->listModel(CaseList::Today)), (QList<qlonglong>{added.at(1), added.at(2)}));
        // Unlike the lists in listsHoldTheirCases(), this one leaves the stacked widget on the
        // page it was showing.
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
        // The added cases have the highest ids, so this removes them and leaves the seeded ones
        // alone.
        adminExec("delete from Ticket where id >= ?", {added.first()});
    }

    void longListsArriveAPageAtATime()
    {
        const qlonglong before = adminScalar("select count(*) from Ticket").toLongLong();
        // seq_1_to_600 is a virtual table of MariaDB's sequence engine, which yields 600 rows from
        // a single statement. The engineer name bulk keeps them apart from the seeded cases, so
        // the list below holds these rows and no others.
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
        // Ascending ids show that the pages were joined in order, and 600 different ids that no
        // row was read twice or left out between two pages.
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
        // Layout and scrolling need the event loop, so the check is repeated until the view has
        // fetched a further page.
        QTRY_VERIFY(model->rowCount() > CaseListModel::kPageSize);
        adminExec("delete from Ticket where itEngineer = 'bulk'");
        QCOMPARE(adminScalar("select count(*) from Ticket").toLongLong(), before);
    }

    // Many rows share each value (NULL included, and names the collation holds equal), so
    // page bounds fall inside runs of ties; the server's own order is the expectation.
    void headerSortsReadEveryRowOnce_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");

        // These four columns can be sorted by; each is tried in both directions, which makes eight
        // rows for the All list. The filters in the rows after them have to select the same cases
        // as the list they name.
        const QList<QPair<const char *, int>> columns = {
            {"id", 0}, {"creation time", 6}, {"status", 7}, {"engineer", 11}};
        for (const auto &[name, column] : columns)
            for (bool descending : {false, true})
                QTest::addRow("all cases by %s%s", name, descending ? ", descending" : "")
                    << int(CaseList::All) << QString() << column << descending;
        QTest::newRow("closed cases by engineer, descending")
            << int(CaseList::Closed) << "issueStatus = 'Closed'" << 11 << true;
        QTest::newRow("closed cases by creation time")
            << int(CaseList::Closed) << "issueStatus = 'Closed'" << 6 << false;
        QTest::newRow("open and hold cases by status")
            << int(CaseList::OpenHold) << "issueStatus = 'Hold' or issueStatus = 'Open'" << 7 << false;
        QTest::newRow("open and hold cases by engineer, descending")
            << int(CaseList::OpenHold) << "issueStatus = 'Hold' or issueStatus = 'Open'" << 11 << true;
        // Sorted by a column the list holds at one value: read in id order, which must be
        // the server's order of that column too ('closed ' and 'Closed' are one value to it).
        QTest::newRow("closed cases by status, descending")
            << int(CaseList::Closed) << "issueStatus = 'Closed'" << 7 << true;
        // The plain comparison takes Bob for bob, so the binary one is what keeps Bob's cases out
        // of the expectation.
        QTest::newRow("my cases by engineer")
            << int(CaseList::My) << "itEngineer = 'bob' and binary itEngineer = binary 'bob'" << 11 << false;
        QTest::newRow("my closed cases by status, descending")
            << int(CaseList::MyClosed) << "issueStatus = 'Closed' and binary itEngineer = binary 'bob'" << 7 << true;
        // The brackets are needed because "and" binds tighter than "or"; without them everyone's
        // cases on hold would be included.
        QTest::newRow("my open and hold cases by engineer, descending")
            << int(CaseList::MyOpenHold) << "(issueStatus = 'Hold' or issueStatus = 'Open') and binary itEngineer = binary 'bob'"
            << 11 << true;
    }
    void headerSortsReadEveryRowOnce()
    {
        QFETCH(int, list);
        QFETCH(QString, filter);
        QFETCH(int, column);
        QFETCH(bool, descending);

        // elt() counts from 1, hence the 1 + in front of each remainder. For seq 1 it picks the
        // second entry of each list: 2022-05-01 10:00:00, Hold and a null engineer. The lists have
        // 4, 5 and 9 entries, which share no divisor, so all 180 combinations occur and come back
        // about 22 times each in 4000 rows. That is where the long runs of equal values come from.
        QVERIFY(adminExec(
            "insert into Ticket (employeeName, issueCreateTime, issueStatus, itEngineer) "
            "select 'sortbulk', elt(1 + seq % 4, null, '2022-05-01 10:00:00', '2022-05-02 10:00:00', '2021-01-01 00:00:00'), "
            "elt(1 + seq % 5, 'Open', 'Hold', 'Closed', 'closed ', null), "
            "elt(1 + seq % 9, null, null, 'bob', 'bob', '', 'bob', 'Bob', 'ann', 'Ann ') from seq_1_to_4000"));
        Console console = makeConsole(false, "bob");
        console.cases->setUpCaseList(CaseList(list));
        CaseListModel *model = console.cases->listModel(CaseList(list));
        model->sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);

        const QString direction = descending ? " desc" : "";
        const QString name = quillon::schema::kTicketColumns.at(column);
        QString order = name + direction;
        // Ties are broken by id in the same direction as the column: sorting by engineer,
        // descending, gives "itEngineer desc, id desc". For column 0 the id is the sort key
        // already.
        if (column != 0)
            order += ", id" + direction;
        const QList<qlonglong> want = serverOrder(filter, order);
        // Makes sure that at least two page bounds are crossed. The shortest lists, my closed and
        // my open and hold cases, still get about 4000 * 2/5 * 3/9 = 533 of the bulk rows.
        QVERIFY(want.size() > 2 * CaseListModel::kPageSize);
        const QList<qlonglong> got = allIds(model);
        // Deleted ahead of the comparisons, since a failing QCOMPARE returns at once and the rows
        // would disturb the tests that follow.
        adminExec("delete from Ticket where employeeName = 'sortbulk'");
        QCOMPARE(got.size(), want.size());
        QCOMPARE(got, want);
    }

    void headerClicksSortTheList()
    {
        // Odd numbers get the engineer zed and even ones none, so the two ends of the list sorted
        // by engineer are easy to tell apart.
        QVERIFY(adminExec("insert into Ticket (employeeName, issueCreateTime, issueStatus, itEngineer) "
                          "select 'sortbulk', '2022-06-01 08:00:00', 'Open', if(seq % 2, 'zed', null) from seq_1_to_300"));
        Console console = allCasesOnScreen();
        QVERIFY(QTest::qWaitForWindowExposed(console.window.get()));
        auto *view = console.window->findChild<QTableView *>("tableView_AllCases");
        QHeaderView *header = view->horizontalHeader();
        CaseListModel *model = console.cases->listModel(CaseList::All);
        const qlonglong newest = adminScalar("select max(id) from Ticket").toLongLong();
        const qlonglong oldest = adminScalar("select min(id) from Ticket").toLongLong();
        QCOMPARE(ids(model).first(), oldest);
        QCOMPARE(header->sortIndicatorSection(), 0);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);

        // The newest case is one click away.
        clickHeader(view, 0);
        // The list was already sorted by column 0, ascending, so a single click turns it round.
        // Column 11 below is a new sort column and therefore starts ascending.
        QCOMPARE(view->model(), model);
        QCOMPARE(model->sortOrder(), Qt::DescendingOrder);
        QCOMPARE(model->index(0, 0).data().toLongLong(), newest);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

        clickHeader(view, 11);
        QCOMPARE(model->sortColumn(), 11);
        QCOMPARE(model->sortOrder(), Qt::AscendingOrder);
        // The server puts NULL before any value in ascending order and after them in descending
        // order. That is why an empty engineer leads here and zed, the highest name, after the
        // next click.
        QVERIFY(model->index(0, 11).data().isNull());
        clickHeader(view, 11);
        QCOMPARE(model->sortOrder(), Qt::DescendingOrder);
        QCOMPARE(model->index(0, 11).data().toString(), QStringLiteral("zed"));
        QCOMPARE(header->sortIndicatorSection(), 11);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

        // A column no index serves keeps the order as it is.
        clickHeader(view, 5);
        // A header moves its sort indicator by itself when clicked. Both the model and the
        // indicator are checked, because the indicator has to be put back to column 11 when the
        // sort is declined.
        QCOMPARE(model->sortColumn(), 11);
        QCOMPARE(model->sortOrder(), Qt::DescendingOrder);
        QCOMPARE(header->sortIndicatorSection(), 11);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

        // A list built again starts in its own order.
        console.cases->setUpCaseList(CaseList::All);
        QCOMPARE(console.cases->listModel(CaseList::All)->sortColumn(), 0);
        QCOMPARE(header->sortIndicatorSection(), 0);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QVERIFY(recorder.boxes.isEmpty());
        adminExec("delete from Ticket where employeeName = 'sortbulk'");
    }

    void scrollingBackReadsDroppedPagesAgain_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");
        QTest::newRow("by id") << 0 << false;
        QTest::newRow("by engineer, descending") << 11 << true;
    }
    void scrollingBackReadsDroppedPagesAgain()
    {
        QFETCH(int, column);
        QFETCH(bool, descending);
        // Each row has its own employee name, so comparing column 1 is enough to recognise rows
        // later. Every third engineer is NULL and the others share the seven names e0 to e6, so in
        // the engineer sort the pages divide long runs of equal values, and the run of NULLs comes
        // last.
        QVERIFY(adminExec("insert into Ticket (employeeName, issueCreateTime, issueStatus, itEngineer) "
                          "select concat('scroll', seq), '2022-06-01 08:00:00', 'Open', "
                          "if(seq % 3 = 0, null, concat('e', seq % 7)) from seq_1_to_3000"));
        Console console = allCasesOnScreen();
        QVERIFY(QTest::qWaitForWindowExposed(console.window.get()));
        auto *view = console.window->findChild<QTableView *>("tableView_AllCases");
        CaseListModel *model = console.cases->listModel(CaseList::All);
        model->sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);

        // The view reads on as it is scrolled down; what it showed first is dropped meanwhile.
        QStringList firstScreen;
        for (int row = 0; row < 20; ++row)
            firstScreen << model->index(row, 1).data().toString();
        // Each round needs the events processed so that the view can lay out the new rows before
        // it scrolls again. The limit of 100 keeps a list that never ends from hanging the test;
        // the check after the loop then fails.
        for (int step = 0; step < 100 && model->canFetchMore(); ++step) {
            view->scrollToBottom();
            QCoreApplication::processEvents();
        }
        QVERIFY(!model->canFetchMore());
        // Without more pages than the cache holds nothing would have been dropped, and scrolling
        // back would prove nothing. rowCount() still has to include the rows of dropped pages.
        QVERIFY(model->pageCount() > CaseListModel::kCachedPages);
        QCOMPARE(model->cachedPages(), CaseListModel::kCachedPages);
        QCOMPARE(model->rowCount(), adminScalar("select count(*) from Ticket").toInt());

        view->scrollToTop();
        QCoreApplication::processEvents();
        QStringList again;
        for (int row = 0; row < 20; ++row)
            again << model->index(row, 1).data().toString();
        QCOMPARE(again, firstScreen);
        QCOMPARE(model->cachedPages(), CaseListModel::kCachedPages);
        // Painting makes the view ask for the data of the rows it shows, which now come from pages
        // read a second time.
        QCOMPARE(view->grab().isNull(), false);

        const QList<qlonglong> all = ids(model);
        adminExec("delete from Ticket where employeeName like 'scroll%'");
        QCOMPARE(QSet<qlonglong>(all.cbegin(), all.cend()).size(), all.size());
        QCOMPARE(all.size(), model->rowCount());
    }

    // Another console takes, closes and adds cases while this one scrolls: a page read
    // again shows its rows as they are now, and no case twice.
    void casesChangedElsewhereWhileScrolling()
    {
        // Each engineer from e00 to e29 gets 100 cases: moving0 to moving99 go to e00, moving150
        // to e01 and moving2950 to e29. The padding to two digits makes text order follow number
        // order; without it e10 would come before e2. The seeded cases of ann, bob and Bob sort
        // ahead of all of these.
        QVERIFY(adminExec("insert into Ticket (employeeName, issueCreateTime, issueStatus, itEngineer) "
                          "select concat('moving', seq), '2022-06-01 08:00:00', 'Open', "
                          "concat('e', lpad(seq div 100, 2, '0')) from seq_0_to_2999"));
        const auto caseOf = [](const QString &employee) {
            return adminScalar("select id from Ticket where employeeName = ?", {employee}).toLongLong();
        };
        Console console = makeConsole(false, "bob");
        console.cases->setUpCaseList(CaseList::All);
        CaseListModel *model = console.cases->listModel(CaseList::All);
        model->sort(11, Qt::AscendingOrder);
        const QList<qlonglong> before = allIds(model);
        // Reading to the end must have pushed pages out, or the first page would be answered from
        // memory and not be read again below.
        QVERIFY(model->cachedPages() < model->pageCount());
        const int firstPageRows = CaseListModel::kPageSize;

        // The first page (engineers e00 to e02) was dropped; change its range from outside.
        const qlonglong gone = caseOf("moving150");         // e01, on the first page
        const qlonglong movedIn = caseOf("moving2950");     // e29, on the last page, still held
        const qlonglong updated = caseOf("moving10");       // e00, stays on the first page
        // Four kinds of change hit the range of the first page: a case disappears, one moves in
        // from the far end, one is renamed but keeps its place, and one is added. The deletion and
        // the addition cancel out in the total, so the row count alone would not reveal them.
        QVERIFY(adminExec("delete from Ticket where id = ?", {gone}));
        QVERIFY(adminExec("update Ticket set itEngineer = 'e01' where id = ?", {movedIn}));
        QVERIFY(adminExec("update Ticket set employeeName = 'renamed' where id = ?", {updated}));
        QVERIFY(adminExec("insert into Ticket (employeeName, issueStatus, itEngineer) values ('added', 'Open', 'e00')"));
        const qlonglong added = caseOf("added");

        QVERIFY(model->index(0, 0).data().isValid());  // reads the first page again
        QCoreApplication::processEvents();
        // Straight back to the end, which the model still holds as it was read.
        QList<qlonglong> ends;
        // Takes the first page and then the last kPageSize rows. The moved case now belongs to the
        // first page but was held as part of the last one, so it would be counted twice if the old
        // page were still shown unchanged.
        for (int row : {0, model->rowCount() - CaseListModel::kPageSize})
            for (int offset = 0; offset < CaseListModel::kPageSize; ++offset)
                ends << model->index(row + offset, 0).data().toLongLong();
        QCOMPARE(ends.count(movedIn), 1);
        QList<qlonglong> after = ids(model);
        QCOMPARE(QSet<qlonglong>(after.cbegin(), after.cend()).size(), after.size());
        QVERIFY(after.contains(added));
        QVERIFY(!after.contains(gone));
        QCOMPARE(after.count(movedIn), 1);
        QVERIFY(after.indexOf(movedIn) < firstPageRows);
        QCOMPARE(model->record(after.indexOf(updated)).value("employeeName").toString(), QStringLiteral("renamed"));
        QCoreApplication::processEvents();
        // Read once more after the events, so that any work queued by the page reads is included
        // in what is compared with the server.
        after = ids(model);
        QCOMPARE(QSet<qlonglong>(after.cbegin(), after.cend()).size(), after.size());
        QCOMPARE(after.size(), model->rowCount());

        // The moved case left the page that still held it; the list is the server's order now.
        QList<qlonglong> want = serverOrder(QString(), "itEngineer, id");
        QCOMPARE(after, want);
        // The renamed and the added case no longer match the pattern and have to be named
        // separately.
        adminExec("delete from Ticket where employeeName like 'moving%' or employeeName in ('added', 'renamed')");
    }

    // The seeded cases include three open ones, so the empty list comes from the lost connection.
    // The window still has to switch to the page and label its columns, and no message box may
    // appear.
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
        // The connection is shared by the whole program, so it is restored before the test ends.
        QVERIFY(connectConsole());
    }
};

QTEST_MAIN(TestCaseLists)
#include "tst_case_lists.moc"
