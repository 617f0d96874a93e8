/*
 * Drives the engineer and manager windows against a database and checks the figures their report
 * pages show. Before each test function and data row, init() stores the same two cases, one taken
 * and closed by ann and one unowned, so the expected numbers can be counted by hand. A test then
 * triggers a menu action, finds the page by type or object name, waits for the background read
 * through isReading() or refreshed, and compares the page's model. The last test looks at no
 * figures, just at the context menus of the tables.
 */
#include "case_test_fixture.h"
#include "engineerwindow.h"
#include "managerwindow.h"
#include "message_recorder.h"
#include "report_pages.h"
#include "report_tables.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>

using namespace quillon::reports;
using namespace casetest;

namespace {

// Takes the display text. An index outside the model is invalid and gives an empty string, so a
// missing cell reads the same as an empty one.
QString cell(const QAbstractItemModel *model, int row, int column)
{
    return model->index(row, column).data().toString();
}

// Walks the rows in the model's own order: for a page's table() that is the source order, for
// view()->model() the order after sorting. The sort checks depend on this difference.
QStringList column(const QAbstractItemModel *model, int c)
{
    QStringList values;
    for (int row = 0; row < model->rowCount(); ++row)
        values << cell(model, row, c);
    return values;
}

} // namespace

// The report menus open their pages on the current period, read through the shared
// figures; every case list and report table offers "Export...".
class TestReportPages : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageRecorder> recorder;

private slots:
    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression("QMetaObject::connectSlotsByName"));
        // When a check fails in initTestCase(), Qt Test runs none of the test functions, so they
        // can count on a connection.
        QVERIFY(connectConsole());
    }
    void init()
    {
        // A new recorder for each run keeps texts() free of messages from an earlier test or data
        // row.
        recorder = std::make_unique<MessageRecorder>();
        resetCases();
        testsupport::resetTables({QStringLiteral("CaseHistory")});
        // Two cases created now: one that ann took and closed, one still unowned.
        NewCase c;
        // The creation time is the server's, as is today's date in the period test, so a client
        // with another clock or time zone can't put the cases outside the expected period.
        c.created = adminScalar("select date_format(now(), '%Y-%m-%d %H:%i:%s')").toString();
        const qlonglong closed = insertCase(c);
        insertCase(c);
        // A user variable lasts as long as the database session, so it is set for the two updates
        // and cleared after them. The case is taken first and closed second, and the reports count
        // one of each for ann.
        adminExec("set @quillon_actor = 'ann'");
        adminExec("update Ticket set itEngineer = 'ann' where id = ?", {closed});
        adminExec("update Ticket set issueStatus = 'Closed', issueSolvedTime = now() where id = ?", {closed});
        adminExec("set @quillon_actor = null");
    }
    void cleanup() { recorder.reset(); }

    void engineerPagesOpenOnTheCurrentPeriod_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("kind");
        QTest::newRow("weekly") << "actionWeekly_Report" << "page_WeeklyReport" << int(PeriodKind::Week);
        QTest::newRow("monthly") << "actionMonthly_Report" << "page_MonthlyReport" << int(PeriodKind::Month);
        QTest::newRow("yearly") << "actionYearly_Report" << "page_YearlyReport" << int(PeriodKind::Year);
    }
    void engineerPagesOpenOnTheCurrentPeriod()
    {
        QFETCH(QString, action);
        QFETCH(QString, page);
        QFETCH(int, kind);
        EngineerWindow window;
        window.loginUserName = "ann";
        window.findChild<QAction *>(action)->trigger();
        QCOMPARE(window.findChild<QStackedWidget *>("stackedWidget")->currentWidget()->objectName(), page);

        // Each of the three period pages holds an EngineerReportPage, so the search starts at the
        // named page; from the window it could return the one for another period.
        auto *shown = window.findChild<QWidget *>(page)->findChild<EngineerReportPage *>();
        QVERIFY(shown);
        // The figures are read off the window's thread: nothing is shown until the read is in.
        QVERIFY(shown->isReading());
        QCOMPARE(shown->summary()->rowCount(), 0);
        // Nothing between the isReading() check and wait() runs the event loop, so the spy is in
        // place before the result can be delivered.
        QSignalSpy refreshed(shown, &ReportPage::refreshed);
        QVERIFY(refreshed.wait());
        // The signal's argument tells a completed read (true) from a cancelled one (false, see
        // refreshesAndCancel).
        QCOMPARE(refreshed.first().first().toBool(), true);
        const QDate today = QDate::fromString(adminScalar("select curdate()").toString(), Qt::ISODate);
        const Period current = periodContaining(PeriodKind(kind), today);
        QCOMPARE(shown->periodBar()->period(), current);
        QCOMPARE(shown->findChild<QLabel *>("label_ReportPeriod")->text(), periodLabel(current));

        // This pointer is used again after the step to the previous period, so the page has to
        // refill the same model rather than replace it.
        const QStandardItemModel *summary = shown->summary();
        QCOMPARE(summary->headerData(1, Qt::Horizontal).toString(), QStringLiteral("ann"));
        QCOMPARE(column(summary, 0).mid(0, 5), (QStringList{"Cases created", "Cases taken", "Cases closed",
                                                            "Still open at period end", "Reopened cases"}));
        // Column 1 counts ann's case alone: created, taken and closed once, so none left open.
        // Column 2 counts both cases: 2 created, 1 taken, 1 closed, and the unowned one still
        // open. mid(0, 5) leaves any further rows unchecked.
        QCOMPARE(column(summary, 1).mid(0, 5), (QStringList{"1", "1", "1", "0", "0"}));
        QCOMPARE(column(summary, 2).mid(0, 5), (QStringList{"2", "1", "1", "1", "0"}));

        // Previous steps back one period and reads it: nothing happened then.
        shown->findChild<QPushButton *>("pushButton_ReportPrevious")->click();
        // The period changes within the click, while its figures arrive later, so the figures need
        // the wait below and the period does not.
        QCOMPARE(shown->periodBar()->period(), previousPeriod(current));
        QTRY_VERIFY(!shown->isReading());
        QCOMPARE(column(summary, 2).mid(0, 5), (QStringList{"0", "0", "0", "0", "0"}));
        QVERIFY(recorder->texts().isEmpty());
    }

    void supportReportSortsByValue()
    {
        ManagerWindow window;
        window.loginUserName = "max";
        window.findChild<QAction *>("actionHelpDesk_Support_Report")->trigger();
        auto *page = window.findChild<SupportReportPage *>();
        QVERIFY(page);
        QCOMPARE(window.findChild<QStackedWidget *>("stackedWidget")->currentWidget(), page);
        QTRY_VERIFY(!page->isReading());
        // ann, bob, max, UnOwned and the team's totals.
        QCOMPARE(column(page->table(), 0), (QStringList{"UnOwned", "ann", "bob", "max", "Team"}));
        const int closed = 4, openNow = 7;
        // Values follow the row order above: ann closed one case, the unowned one is open, and
        // Team adds up each column.
        QCOMPARE(column(page->table(), closed), (QStringList{"0", "1", "0", "0", "1"}));
        QCOMPARE(column(page->table(), openNow), (QStringList{"1", "0", "0", "0", "1"}));

        // Numbers sort as numbers: 10 after 9.
        page->table()->item(2, closed)->setData(10, kSortRole);
        // Rows 2 and 3 of the source model are bob and max. Their sort values become 10 and 9 next
        // to ann's 1 and UnOwned's 0; compared as text, 9 would come out ahead of 10.
        page->table()->item(3, closed)->setData(9, kSortRole);
        page->view()->sortByColumn(closed, Qt::DescendingOrder);
        QCOMPARE(column(page->view()->model(), 0), (QStringList{"bob", "max", "ann", "UnOwned", "Team"}));
        // The team's totals stay last in either order.
        page->view()->sortByColumn(closed, Qt::AscendingOrder);
        QCOMPARE(column(page->view()->model(), 0), (QStringList{"UnOwned", "ann", "max", "bob", "Team"}));
    }

    // A newer refresh replaces an older one; Cancel stops the read, keeps the figures shown
    // and says so, and nothing of the cancelled read arrives later.
    void refreshesAndCancel()
    {
        ManagerWindow window;
        window.findChild<QAction *>("actionHelpDesk_Support_Report")->trigger();
        auto *page = window.findChild<SupportReportPage *>();
        QVERIFY(page);
        QTRY_VERIFY(!page->isReading());
        const QStringList shown = column(page->table(), 0);
        QCOMPARE(shown.size(), 5);
        QSignalSpy refreshed(page, &ReportPage::refreshed);
        // The second call comes before the event loop can deliver the first result, so one
        // refreshed signal is expected for the two. The 300 ms wait gives a late signal from the
        // replaced read time to show up.
        page->refresh();
        page->refresh();
        QTRY_COMPARE(refreshed.size(), 1);
        QTest::qWait(300);
        QCOMPARE(refreshed.size(), 1);
        QCOMPARE(refreshed.first().first().toBool(), true);

        refreshed.clear();
        // Emptying the model first makes a late write visible: if the cancelled read still
        // delivered its rows, rowCount() would no longer be 0 after the wait.
        page->table()->clear();
        page->refresh();
        QVERIFY(page->isReading());
        auto *cancel = page->findChild<QPushButton *>("pushButton_CancelReport");
        QVERIFY(cancel->isEnabled());
        // The click does its work before it returns: refreshed(false), the disabled button and the
        // state text are checked without running the event loop.
        cancel->click();
        QVERIFY(!page->isReading());
        QVERIFY(!cancel->isEnabled());
        QCOMPARE(refreshed.size(), 1);
        QCOMPARE(refreshed.first().first().toBool(), false);
        QVERIFY(page->findChild<QLabel *>("label_ReportState")->text().startsWith("Cancelled"));
        QTest::qWait(500);
        QCOMPARE(refreshed.size(), 1);
        QCOMPARE(page->table()->rowCount(), 0);
        QVERIFY(recorder->texts().isEmpty());
    }

    void statisticsByChosenDimensions()
    {
        ManagerWindow window;
        window.findChild<QAction *>("actionCase_Stastics")->trigger();
        auto *page = window.findChild<StatisticsReportPage *>();
        QVERIFY(page);
        // findData() picks the entry by its Dimension value, so the order of entries in the box
        // doesn't matter. The read has to start within setCurrentIndex(), or the wait below would
        // end on the old figures.
        page->rowsBox()->setCurrentIndex(page->rowsBox()->findData(int(Dimension::Status)));
        QTRY_VERIFY(!page->isReading());
        QCOMPARE(column(page->table(), 0), (QStringList{"Closed", "Open"}));
        QCOMPARE(column(page->table(), 1), (QStringList{"1", "1"}));
        page->columnsBox()->setCurrentIndex(page->columnsBox()->findData(int(Dimension::Engineer)));
        QTRY_VERIFY(!page->isReading());
        QCOMPARE(page->table()->columnCount(), 4);   // status, ann, UnOwned, total
        QCOMPARE(page->table()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("UnOwned"));
    }

    void everyListAndReportTableOffersExport_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::newRow("engineer") << false;
        QTest::newRow("manager") << true;
    }
    void everyListAndReportTableOffersExport()
    {
        QFETCH(bool, manager);
        std::unique_ptr<QMainWindow> window;
        if (manager)
            window = std::make_unique<ManagerWindow>();
        else
            window = std::make_unique<EngineerWindow>();
        const auto &config = manager ? quillon::cases::managerCaseConfig() : quillon::cases::engineerCaseConfig();
        QStringList views;
        for (const auto &place : config.lists)
            views << place.view;
        if (manager)
            views << "tableView_SearchByEngineer";
        views << "tableView_ReportSummary" << "tableView_SupportReport" << "tableView_CaseStatistics";
        int found = 0;
        for (const QString &name : views)
            for (QTableView *view : window->findChildren<QTableView *>(name)) {
                ++found;
                // With ActionsContextMenu Qt builds the menu from the widget's actions(), so a
                // single action means a menu with just "Export...".
                QCOMPARE(view->contextMenuPolicy(), Qt::ActionsContextMenu);
                QCOMPARE(view->actions().size(), 1);
                QCOMPARE(view->actions().first()->text(), QStringLiteral("Export..."));
            }
        // A name the window lacks adds nothing to found, and a name shared by several views adds
        // each of them. The loop alone would therefore pass over a lost view; this total catches
        // it. Both windows must have three views beyond their case lists.
        QCOMPARE(found, int(config.lists.size()) + 3);
    }
};

// Widgets need the QApplication this macro creates. The .moc include follows because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TestReportPages)
#include "tst_report_pages.moc"
