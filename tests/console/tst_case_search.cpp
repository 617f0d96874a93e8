/*
 * Tests the search page of a case console from end to end: the widgets of a real ManagerWindow are
 * set, CaseController runs the search against a database, and the keys in the resulting model are
 * compared with the seeded rows. initTestCase() fills the table and builds the window and
 * controller once, and the test functions then share them. Because of that, a test that changes
 * the date range, adds rows or triggers a message box undoes this at its end.
 */
#include "case_schema.h"
#include "case_test_fixture.h"
#include "managerwindow.h"
#include "message_recorder.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableView>

#include <memory>

using namespace quillon::cases;
using namespace casetest;

namespace {
// Holds characters with a special meaning in SQL strings or LIKE patterns, plus a space and a
// non-ASCII letter. The doubled backslash is one character in the value. Seed row 5 repeats the
// same literal, so change both together.
const QString kQuoteName = QStringLiteral("o'brien\\%_ é");

QDateTime utc(const char *text)
{
    // Text that does not fit the format gives an invalid time, which search() takes as a request
    // for the default range.
    QDateTime t = QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // Relabels the parsed local time as UTC without shifting the clock digits, so 08:00:00 stays
    // 08:00:00.
    t.setTimeSpec(Qt::UTC);
    return t;
}
} // namespace

class TestCaseSearch : public QObject
{
    Q_OBJECT

    MessageRecorder recorder;
    // The controller is built on this window, so the window must exist first and outlive every use
    // of cases.
    std::unique_ptr<ManagerWindow> window;
    CaseController *cases = nullptr;
    // Database keys in insertion order. The tests name rows by 1-based position, so row 4 is
    // seeded.at(3).
    QList<qlonglong> seeded;

    // The lookup goes by object name and gives null for an unknown one, so these strings must
    // match the names in the form.
    QComboBox *box(const char *name) { return window->findChild<QComboBox *>(QLatin1String(name)); }
    QDateTimeEdit *date(const char *name) { return window->findChild<QDateTimeEdit *>(QLatin1String(name)); }
    QTableView *results() { return window->findChild<QTableView *>(QStringLiteral("tableView_SearchByEngineer")); }

private slots:
    void initTestCase()
    {
        QVERIFY(connectConsole());
        resetCases({"ann", "bob", kQuoteName});
        // Positions in this list are what the expected results refer to. Add new rows at the end,
        // and recheck the counts of any search whose range and choices they match.
        const struct {
            const char *created, *engineer, *status;
        } rows[] = {
            {"2021-12-22 07:59:59", "bob", "Open"},   // 1: a second before the default range
            {"2021-12-22 08:00:00", "bob", "Open"},   // 2: the default start
            {"2022-05-01 10:00:00", "bob", "Hold"},   // 3
            {"2022-05-01 10:00:00", "ann", "Closed"}, // 4
            {"2022-06-01 12:00:00", "o'brien\\%_ é", "Hold"},  // 5
            {"2022-11-01 08:00:00", "ann", "Hold"},   // 6: the default end
            {"2022-11-01 08:00:01", "ann", "Open"},   // 7: a second after it
            {"2022-07-01 09:00:00", "Bob", "hold"},   // 8: other case of letters
        };
        for (const auto &c : rows) {
            NewCase n;
            n.created = c.created;
            n.engineer = c.engineer;
            n.status = c.status;
            seeded << insertCase(n);
        }
        window = std::make_unique<ManagerWindow>();
        cases = new CaseController(window.get(), managerCaseConfig(), [] { return QStringLiteral("max"); });
        QVERIFY(cases->missingWidgets().isEmpty());
    }

    void search_data()
    {
        QTest::addColumn<QString>("engineer");  // empty: no choice
        QTest::addColumn<QString>("status");
        QTest::addColumn<QDateTime>("start");   // invalid: the form's default
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QList<int>>("expected");

        // Results come in creation order (ties by key), which the server reads off its index.
        const QDateTime none;
        // Both ends of the range are inclusive: rows 2 and 6 lie exactly on them, while rows 1 and
        // 7 miss by one second. Row 8 comes before 6 because July precedes November.
        QTest::newRow("default range, no choice") << "" << "" << none << none << QList<int>{2, 3, 4, 5, 8, 6};
        // Matching respects letter case: row 8 belongs to "Bob" and stays out, just as its "hold"
        // stays out of the "Hold" search below.
        QTest::newRow("one engineer") << "bob" << "" << none << none << QList<int>{2, 3};
        QTest::newRow("one status") << "" << "Hold" << none << none << QList<int>{3, 5, 6};
        QTest::newRow("engineer and status") << "ann" << "Hold" << none << none << QList<int>{6};
        QTest::newRow("quoted name") << kQuoteName << "" << none << none << QList<int>{5};
        // A range of a single instant is valid. Rows 3 and 4 share that time, so the key decides
        // their order.
        QTest::newRow("start equals end") << "" << "" << utc("2022-05-01 10:00:00") << utc("2022-05-01 10:00:00")
                                          << QList<int>{3, 4};
        QTest::newRow("wide range") << "" << "" << utc("2000-01-01 00:00:00") << utc("2030-01-01 00:00:00")
                                    << QList<int>{1, 2, 3, 4, 5, 8, 6, 7};
    }
    void search()
    {
        QFETCH(QString, engineer);
        QFETCH(QString, status);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QList<int>, expected);

        cases->openSearchPage();
        QCOMPARE(date("dateEdit_Start_Date")->dateTime(), utc("2021-12-22 08:00:00"));
        // Only the start is tested, so a data row must give both times or neither.
        if (start.isValid()) {
            date("dateEdit_Start_Date")->setDateTime(start);
            date("dateEdit_End_Date")->setDateTime(end);
        }
        // findText() gives -1 for a name not in the list, and that index means no choice, so a
        // misspelt name would search without this filter.
        if (!engineer.isEmpty())
            box("comboBox_By_Engineer")->setCurrentIndex(box("comboBox_By_Engineer")->findText(engineer));
        if (!status.isEmpty())
            box("comboBox_By_Cases_Status")->setCurrentIndex(box("comboBox_By_Cases_Status")->findText(status));
        cases->search();

        // Translates positions into keys, so the test does not depend on which ids the database
        // hands out.
        QList<qlonglong> want;
        for (int position : expected)
            want << seeded.at(position - 1);
        QCOMPARE(ids(cases->searchModel()), want);
        QCOMPARE(results()->model(), cases->searchModel());
        QCOMPARE(cases->searchModel()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID Num"));
        QCOMPARE(cases->searchModel()->headerData(11, Qt::Horizontal).toString(), QStringLiteral("HelpDesk"));
        QCOMPARE(results()->horizontalHeader()->sectionResizeMode(5), QHeaderView::Stretch);
        QCOMPARE(window->findChild<QStackedWidget *>("stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("page_Cases_By_Engineer"));
        QVERIFY(recorder.boxes.isEmpty());

        // The next data row expects the default start right after opening the page, so the range
        // is put back here.
        date("dateEdit_Start_Date")->setDateTime(utc("2021-12-22 08:00:00"));
        date("dateEdit_End_Date")->setDateTime(utc("2022-11-01 08:00:00"));
    }

    // The range is read through the creation-time index, so only that column sorts the results.
    void resultsSortByCreationTimeOnly()
    {
        cases->openSearchPage();
        cases->search();
        CaseListModel *model = cases->searchModel();
        QList<qlonglong> ascending;
        for (int position : {2, 3, 4, 5, 8, 6})
            ascending << seeded.at(position - 1);
        QCOMPARE(ids(model), ascending);
        QCOMPARE(results()->horizontalHeader()->sortIndicatorSection(), 6);

        // A request for another column must change neither the sort column nor the direction. If
        // descending by column 0 were honoured, the keys would come back highest first.
        for (int column : {0, 7, 11}) {
            model->sort(column, Qt::DescendingOrder);
            QCOMPARE(model->sortColumn(), 6);
            QCOMPARE(ids(model), ascending);
        }
        model->sort(6, Qt::DescendingOrder);
        // The full reversal includes ties: rows 3 and 4 share a time and must now come as 4, 3, so
        // the key has to descend along with the time.
        std::reverse(ascending.begin(), ascending.end());
        QCOMPARE(ids(model), ascending);
    }

    // Pages follow the creation time, so rows sharing one time are neither lost nor repeated.
    void longResultsArriveAPageAtATime()
    {
        // seq_1_to_600 is a virtual table of MariaDB's Sequence engine. The remainder by 3 spreads
        // 600 rows over three seconds, 200 to each, so time alone cannot mark where a page ended.
        QVERIFY(adminExec("insert into Ticket (employeeName, issueCreateTime, issueStatus, itEngineer) "
                          "select concat('bulk', seq), '2022-08-01 08:00:00' + interval (seq % 3) second, "
                          "'Open', 'bulk' from seq_1_to_600"));
        cases->openSearchPage();
        date("dateEdit_Start_Date")->setDateTime(utc("2022-08-01 00:00:00"));
        date("dateEdit_End_Date")->setDateTime(utc("2022-08-02 00:00:00"));
        cases->search();
        CaseListModel *model = cases->searchModel();
        // Holds only while the 600 rows are at least one full page.
        QCOMPARE(model->rowCount(), CaseListModel::kPageSize);
        while (model->canFetchMore())
            model->fetchMore();
        QList<QPair<QDateTime, qlonglong>> keys;
        for (int row = 0; row < model->rowCount(); ++row)
            keys << qMakePair(model->record(row).value("issueCreateTime").toDateTime(),
                              model->record(row).value("id").toLongLong());
        QCOMPARE(keys.size(), 600);
        // Equal neighbours also count as sorted, so a repeated row would pass here. The set below
        // catches it: one row lost and another repeated still makes 600 keys, but only 599
        // distinct ones.
        QVERIFY(std::is_sorted(keys.cbegin(), keys.cend()));
        const QSet<QPair<QDateTime, qlonglong>> distinct(keys.cbegin(), keys.cend());
        QCOMPARE(distinct.size(), 600);
        // These rows fall inside the default range and would otherwise show up in the searches of
        // later tests.
        adminExec("delete from Ticket where itEngineer = 'bulk'");
        date("dateEdit_Start_Date")->setDateTime(utc("2021-12-22 08:00:00"));
        date("dateEdit_End_Date")->setDateTime(utc("2022-11-01 08:00:00"));
    }

    void reopeningResetsTheChoicesAndKeepsTheResult()
    {
        cases->openSearchPage();
        box("comboBox_By_Engineer")->setCurrentIndex(box("comboBox_By_Engineer")->findText("ann"));
        cases->search();
        CaseListModel *shown = cases->searchModel();
        // Rows 4 and 6; row 7 is also ann's but lies a second past the end.
        QCOMPARE(ids(shown).size(), 2);

        cases->openSearchPage();
        QCOMPARE(box("comboBox_By_Engineer")->currentIndex(), -1);
        QCOMPARE(box("comboBox_By_Cases_Status")->currentIndex(), -1);
        // The three names given to resetCases(); opening the page again must not add them twice.
        QCOMPARE(box("comboBox_By_Engineer")->count(), 3);
        QCOMPARE(results()->model(), shown);
        cases->search();
        // All six rows of the default range return, which shows that the cleared choices no longer
        // filter.
        QCOMPARE(ids(cases->searchModel()).size(), 6);
    }

    void endBeforeStartIsRefusedAndKeepsTheResult()
    {
        cases->openSearchPage();
        box("comboBox_By_Cases_Status")->setCurrentIndex(box("comboBox_By_Cases_Status")->findText("Closed"));
        cases->search();
        CaseListModel *shown = cases->searchModel();
        QCOMPARE(ids(shown), QList<qlonglong>{seeded.at(3)});

        // One second before the default start. Equal times are accepted, so this is the smallest
        // gap that is refused.
        date("dateEdit_End_Date")->setDateTime(utc("2021-12-22 07:59:59"));
        cases->search();
        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Error"));
        QCOMPARE(recorder.boxes.last().kind, quillon::BoxKind::Warning);
        QCOMPARE(recorder.lastText(), QStringLiteral("Your start time is later than end time!"));
        // Comparing pointers shows that the refused search left the earlier model in place, not an
        // equal copy.
        QCOMPARE(cases->searchModel(), shown);
        QCOMPARE(results()->model(), shown);

        // The kept result still opens its case.
        cases->showCaseDetails(shown->index(0, 1));
        // The index passed in was in column 1, while the key is in column 0, so the case has to be
        // found from the row.
        QCOMPARE(window->findChild<QLineEdit *>("lineEdit_Details_ID")->text(), QString::number(seeded.at(3)));
        QCOMPARE(window->findChild<QStackedWidget *>("stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("page_Case_Details"));
        date("dateEdit_End_Date")->setDateTime(utc("2022-11-01 08:00:00"));
        // The count of one box above, and the check for none in search(), rely on starting from an
        // empty recorder.
        recorder.clear();
    }
};

// The Q_OBJECT class is declared in a source file, so its generated moc code is included here,
// after the class definition it needs.
QTEST_MAIN(TestCaseSearch)
#include "tst_case_search.moc"
