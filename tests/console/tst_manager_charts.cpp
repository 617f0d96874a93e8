/*
 * Follows the dashboard's charts from ticket rows in the database to drawn charts and the text a
 * screen reader gets. A ChartDef names the view, title and kind; fetchChartRows() runs its query,
 * chartData() turns the rows into categories, labels and values, and buildChart() or
 * DashboardCharts draws them. Most tests compare a drawn chart with figures fetched again through
 * the same functions, while the counting tests use expected numbers worked out from kCases or from
 * a plain SQL grouping. Tests that need known tickets load them themselves, because init() does
 * not touch the table. All share the default connection, so a test that closes it must open it
 * again.
 */
#include "chart_text.h"
#include "manager_charts.h"
#include "manager_form_fixture.h"
#include "message_recorder.h"
#include "report_tables.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QLegendMarker>
#include <QPieSeries>
#include <QPieSlice>
#include <QPointer>
#include <QSqlDatabase>
#include <QValueAxis>

using namespace quillon::charts;

// Lets the test tables carry these enums through addColumn() and QFETCH. The macro has to stand at
// global scope, outside any namespace.
Q_DECLARE_METATYPE(quillon::charts::ChartId)
Q_DECLARE_METATYPE(quillon::charts::ChartKind)

namespace {

// One ticket to insert, as a plain aggregate so the table below can be a constant array. The
// expected counts in queriesCountTheCases_data() are worked out from that table by hand; changing
// a row means changing them too.
struct Case {
    const char *department;
    // Age relative to the server's clock, so the windows hold on whatever day the tests run. 3
    // days is inside the last month and 45 is not; 200 days is inside the last year and 400 is
    // not.
    int daysAgo;
    const char *status;
    const char *engineer;
};

// Three engineers, the placeholder owner, a department with a quote, and two
// cases older than a year that only the all-time charts count.
const Case kCases[] = {
    {"Sales", 1, "Open", "UnOwned"},
    {"Sales", 2, "Open", "UnOwned"},
    {"Finance", 3, "Open", "alice"},
    {"Finance", 45, "Hold", "alice"},
    {"O'Brien & Co", 50, "Hold", "bob"},
    {"Sales", 100, "Closed", "bob"},
    {"Finance", 200, "Closed", "alice"},
    {"Legal", 400, "Closed", "carol"},
    {"Legal", 500, "Open", "carol"},
};

// Inserts one ticket. createdExpr is SQL and goes into the text, as an expression such as NOW()
// cannot be bound; the other values are bound in the order of their question marks, so the quote
// in O'Brien needs no escaping.
bool insertCase(const QString &department, const QString &createdExpr, const QString &status,
                const QString &engineer)
{
    return testsupport::adminExec(
        QStringLiteral("insert into Ticket (employeeName, employeeDepartment, issueType, issueLevel, "
                       "issueDescription, issueCreateTime, issueStatus, itEngineer) "
                       "values ('emp', ?, 'Printer', '1', 'x', %1, ?, ?)").arg(createdExpr),
        {department, status, engineer});
}

// QVERIFY here returns only from this helper. A failed insert marks the test as failed, but the
// calling test carries on with the cases loaded so far.
void loadCases()
{
    // Cleared first, so tickets left by an earlier test or data row do not enter the counts.
    testsupport::resetTables({QStringLiteral("Ticket")});
    for (const Case &c : kCases)
        QVERIFY(insertCase(QString::fromUtf8(c.department),
                           QStringLiteral("NOW() - INTERVAL %1 DAY").arg(c.daysAgo),
                           QString::fromUtf8(c.status), QString::fromUtf8(c.engineer)));
}

// "a=1;b=2", sorted, for charts whose rows come in no fixed order.
QString pairs(const ChartData &data)
{
    // Reads both lists by one index, relying on chartData() to give as many categories as values;
    // rowsBecomeLabelsAndValues() checks that.
    QStringList list;
    for (qsizetype i = 0; i < data.categories.size(); ++i)
        list << data.categories.at(i) + QLatin1Char('=') + QString::number(data.values.at(i));
    // Sorts by character code, capitals before small letters, so "UnOwned=2" comes before
    // "alice=3". Expected strings have to be written in that order.
    list.sort();
    return list.join(QLatin1Char(';'));
}

// Returns the chart the view holds at the moment. A later reload may replace and delete it, so the
// pointer should not be kept across drawAll() except in a QPointer.
QChart *chartOf(QWidget *window, const ChartDef &def)
{
    return managertest::widget<QChartView>(window, def.viewName.toLatin1().constData())->chart();
}

} // namespace

class TestManagerCharts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(managertest::connectAsConsole());
    }

    void init()
    {
        managertest::failOnMissingWidgets();
    }

    void rowsBecomeLabelsAndValues_data()
    {
        QTest::addColumn<ChartKind>("kind");
        QTest::addColumn<QList<QVariantList>>("rows");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<int>>("values");

        // A pie label carries its count, "alice (3)", because a slice has no axis to read it from;
        // a bar label is the bare category.
        QTest::newRow("pie") << ChartKind::Pie
                             << QList<QVariantList>{{"alice", 3}, {"UnOwned", 12}}
                             << QStringList{"alice (3)", "UnOwned (12)"} << QList<int>{3, 12};
        QTest::newRow("bar") << ChartKind::Bar
                             << QList<QVariantList>{{"2024-05", 7}, {"2024-06", 1}}
                             << QStringList{"2024-05", "2024-06"} << QList<int>{7, 1};
        // A count may arrive from the database as text; "41" has to end up as the number 41, in
        // the label as well.
        QTest::newRow("count as text") << ChartKind::Pie << QList<QVariantList>{{"Open", "41"}}
                                       << QStringList{"Open (41)"} << QList<int>{41};
        QTest::newRow("no rows") << ChartKind::Bar << QList<QVariantList>{} << QStringList{}
                                 << QList<int>{};
        // A category axis silently drops null and repeated texts, which would
        // move every later label off its bar.
        QTest::newRow("null and empty category") << ChartKind::Bar
                                                 << QList<QVariantList>{{QVariant(), 2}, {"", 1}, {"IT", 4}}
                                                 << QStringList{"", " ", "IT"} << QList<int>{2, 1, 4};
        // The null department or engineer leaves nothing before the count, so the label is just a
        // space and "(5)".
        QTest::newRow("null category in a pie") << ChartKind::Pie << QList<QVariantList>{{QVariant(), 5}}
                                                << QStringList{" (5)"} << QList<int>{5};
    }
    void rowsBecomeLabelsAndValues()
    {
        QFETCH(ChartKind, kind);
        QFETCH(QList<QVariantList>, rows);
        QFETCH(QStringList, labels);
        QFETCH(QList<int>, values);
        const ChartData data = chartData(kind, rows);
        QCOMPARE(data.labels, labels);
        QCOMPARE(data.values, values);
        // Checked apart from the labels, because in a pie those two lists differ: the category is
        // "alice" where the label is "alice (3)".
        QCOMPARE(data.categories.size(), values.size());
        // isNull() and not isEmpty(): an empty category is allowed. In the bar row the null
        // becomes "", and the empty text that follows becomes a single space so the two stay
        // distinct.
        for (const QString &category : data.categories)
            QVERIFY(!category.isNull());
    }

    void queriesCountTheCases_data()
    {
        QTest::addColumn<ChartId>("id");
        QTest::addColumn<QString>("expected");
        // 2 + 3 + 2 + 2 makes all nine cases, so this chart has no time limit and counts UnOwned
        // like any engineer.
        QTest::newRow("all by engineer") << ChartId::AllCasesByEngineer
                                         << "UnOwned=2;alice=3;bob=2;carol=2";
        QTest::newRow("hold by engineer") << ChartId::HoldCasesByEngineer << "alice=1;bob=1";
        QTest::newRow("by status") << ChartId::CasesByStatus << "Closed=3;Hold=2;Open=4";
        // Carol's only open case is 500 days old, so her 1 shows that this chart counts all time.
        QTest::newRow("open by engineer") << ChartId::OpenCasesByEngineer << "UnOwned=2;alice=1;carol=1";
        // Finance has an open case and one on hold, which add up to 2; its closed case from 200
        // days ago is left out.
        QTest::newRow("open and hold by department") << ChartId::OpenHoldCasesByDepartment
                                                     << "Finance=2;Legal=1;O'Brien & Co=1;Sales=2";
        // Only the cases 1, 2 and 3 days old are counted; the ones at 45 and 50 days fall outside.
        QTest::newRow("last month by department") << ChartId::LastMonthByDepartment
                                                  << "Finance=1;Sales=2";
        // Legal's two cases are over a year old, so the department is missing altogether and not
        // listed with 0.
        QTest::newRow("last 12 months by department") << ChartId::Last12MonthsByDepartment
                                                      << "Finance=3;O'Brien & Co=1;Sales=3";
    }
    void queriesCountTheCases()
    {
        QFETCH(ChartId, id);
        QFETCH(QString, expected);
        loadCases();
        const ChartDef &def = chartDef(id);
        QCOMPARE(pairs(chartData(def.kind, fetchChartRows(def))), expected);
    }

    // The window charts add the cases of the window's first day to kept counts
    // by day and by month; they must give what the plain grouping gives, also
    // at the window's and the months' edges.
    void monthChartsMatchThePlainGrouping_data()
    {
        QTest::addColumn<ChartId>("id");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<int>("inWindow");
        // Seven cases of the last year and six of the edges fall inside the window.
        QTest::newRow("per month") << ChartId::CasesByMonth
                                   << "select DATE_FORMAT(issueCreateTime,'%Y-%m') as Value, COUNT(*) as Total "
                                      "from Ticket where issueCreateTime > DATE_SUB(NOW(), INTERVAL 12 MONTH) "
                                      "group by DATE_FORMAT(issueCreateTime,'%Y-%m') "
                                      "order by DATE_FORMAT(issueCreateTime,'%Y-%m')"
                                   << 13;
        QTest::newRow("per department") << ChartId::Last12MonthsByDepartment
                                        << "select employeeDepartment, COUNT(*) as Total from Ticket where "
                                           "issueCreateTime > DATE_SUB(NOW(), INTERVAL 12 MONTH) "
                                           "group by employeeDepartment"
                                        << 13;
    }
    void monthChartsMatchThePlainGrouping()
    {
        QFETCH(ChartId, id);
        QFETCH(QString, plain);
        QFETCH(int, inWindow);
        loadCases();
        // Edges of the window and of months; departments that group together
        // only by case, or not at all.
        const QList<QPair<QString, QString>> edges{
            {"NOW() - INTERVAL 12 MONTH - INTERVAL 1 SECOND", "Sales"},
            {"NOW() - INTERVAL 12 MONTH + INTERVAL 30 SECOND", "sales"},
            {"DATE_FORMAT(NOW() - INTERVAL 11 MONTH, '%Y-%m-01 00:00:00')", "SALES"},
            {"DATE_FORMAT(NOW() - INTERVAL 11 MONTH, '%Y-%m-01 00:00:00') - INTERVAL 1 SECOND", QString()},
            {"DATE_FORMAT(NOW(), '%Y-%m-01 00:00:00')", ""},
            {"NOW()", QString()},
            {"NOW() - INTERVAL 3 DAY", "Finance"},
            {"NULL", "Sales"},
        };
        for (const auto &[created, department] : edges)
            QVERIFY(insertCase(department, created, "Open", "alice"));

        // Of equal spellings the charts show the first case's: the plain
        // grouping's choice when it reads the cases in order (a copy without indexes).
        QVERIFY(testsupport::adminExec(
            QStringLiteral("create temporary table Ticket as select * from HelpDesk.Ticket order by id")));
        // The temporary table hides the real Ticket of the same name in this session, so the
        // unqualified name in plain reads the ordered copy.
        const QList<QVariantList> expected = testsupport::adminRows(plain);
        // Dropped at once, because while it exists further statements on this session that say
        // Ticket, such as the next row's inserts, would go to the copy.
        QVERIFY(testsupport::adminExec(QStringLiteral("drop temporary table Ticket")));
        const ChartDef &def = chartDef(id);
        const QList<QVariantList> rows = fetchChartRows(def);
        int counted = 0;
        for (const QVariantList &row : expected)
            counted += row.at(1).toInt();
        // Checks the reference query itself. Without it, two results that were both empty or both
        // off at an edge would agree and pass.
        QCOMPARE(counted, inWindow);
        // Has to come before the loop, which uses an index of rows to read expected.
        QCOMPARE(rows.size(), expected.size());
        // Compares by position, so the order of the groups has to agree and not only their counts.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // A null group and an empty one both turn into an empty string on the next line, so
            // the difference is checked here first.
            QCOMPARE(rows.at(i).at(0).isNull(), expected.at(i).at(0).isNull());
            // Sales, sales and SALES fall into one group, and this compares which spelling stands
            // for it: that of the case with the lowest id.
            QCOMPARE(rows.at(i).at(0).toString(), expected.at(i).at(0).toString());
            QCOMPARE(rows.at(i).at(1).toInt(), expected.at(i).at(1).toInt());
        }
        if (id != ChartId::CasesByMonth)
            return;
        // Ascending year-month texts such as 2024-05.
        const ChartData data = chartData(def.kind, rows);
        QStringList sorted = data.categories;
        // Sorting as text equals sorting by time here, because the year comes first and the month
        // always has two digits.
        sorted.sort();
        QCOMPARE(data.categories, sorted);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}$")).match(data.categories.first()).hasMatch());
        QCOMPARE(data.labels, data.categories);
    }

    void chartsAreBuiltAsDescribed()
    {
        loadCases();
        auto window = managertest::makeForm();
        DashboardCharts charts(window.get());
        charts.drawAll();
        // Expected for the title and for the chart's own font, in every chart alike.
        const QFont titleFont = QFont(QStringLiteral("Times"), 10, QFont::Bold);

        for (const ChartDef &def : dashboardCharts()) {
            const QString name = def.title;
            auto *view = managertest::widget<QChartView>(window.get(), def.viewName.toLatin1().constData());
            QChart *chart = view->chart();
            QCOMPARE(chart->title(), def.title);
            QCOMPARE(chart->titleFont(), titleFont);
            QCOMPARE(chart->font(), titleFont);
            QVERIFY(view->renderHints().testFlag(QPainter::Antialiasing));
            QCOMPARE(chart->series().size(), 1);
            // Fetched from the database a second time; nothing writes to Ticket in between, so
            // these are the figures drawAll() used.
            const ChartData data = chartData(def.kind, fetchChartRows(def));

            if (def.kind == ChartKind::Pie) {
                auto *series = qobject_cast<QPieSeries *>(chart->series().first());
                QVERIFY2(series, qPrintable(name));
                QCOMPARE(chart->legend()->alignment(), Qt::AlignLeft);
                QCOMPARE(series->count(), data.labels.size());
                // The checks on the second slice need two slices to exist. loadCases() gives each
                // pie at least that many groups, so a smaller count points at the query.
                QVERIFY(series->count() >= 2);
                for (int i = 0; i < series->count(); ++i) {
                    QPieSlice *slice = series->slices().at(i);
                    QCOMPARE(slice->label(), data.labels.at(i));
                    QCOMPARE(slice->value(), qreal(data.values.at(i)));
                    // Only the slice at index 1 is emphasised: pulled out of the pie and with its
                    // label shown. It is chosen by position, not by its value.
                    QCOMPARE(slice->isExploded(), i == 1);
                    QCOMPARE(slice->isLabelVisible(), i == 1);
                }
                QPieSlice *second = series->slices().at(1);
                // The fill colour comes from the chart's definition, while the pen checked below
                // is the same for all pies.
                QCOMPARE(second->brush().color(), def.sliceColour);
                QCOMPARE(second->brush().style(), Qt::SolidPattern);
                const QPen pen = second->pen();
                QCOMPARE(pen.brush().color(), QColor(Qt::darkGreen));
                QCOMPARE(pen.widthF(), 2.0);
                QCOMPARE(pen.style(), Qt::SolidLine);
                QCOMPARE(pen.capStyle(), Qt::SquareCap);
                QCOMPARE(pen.joinStyle(), Qt::BevelJoin);
                continue;
            }

            auto *series = qobject_cast<QBarSeries *>(chart->series().first());
            QVERIFY2(series, qPrintable(name));
            QCOMPARE(series->count(), 1);
            QBarSet *set = series->barSets().first();
            QCOMPARE(set->label(), def.barSetName);
            QCOMPARE(set->count(), data.values.size());
            for (int i = 0; i < set->count(); ++i)
                QCOMPARE(set->at(i), qreal(data.values.at(i)));
            QCOMPARE(set->labelColor(), QColor(Qt::red));
            QVERIFY(series->isLabelsVisible());
            QCOMPARE(series->labelsPosition(), QAbstractBarSeries::LabelsInsideBase);
            QCOMPARE(chart->legend()->markers().size(), 1);
            // A chart with a single bar set has one legend marker, and it is hidden.
            QVERIFY(!chart->legend()->markers().first()->isVisible());

            // Two rows of labels at the bottom: 1..n on the series' own axis,
            // the category texts on an axis of their own.
            const QList<QAbstractAxis *> bottom = chart->axes(Qt::Horizontal);
            // The two are told apart by order: the numbered axis comes first and the named one
            // last. reloadsKeepOneChartPerView() relies on that too when it takes last().
            QCOMPARE(bottom.size(), 2);
            auto *numbered = qobject_cast<QBarCategoryAxis *>(bottom.at(0));
            auto *named = qobject_cast<QBarCategoryAxis *>(bottom.at(1));
            QVERIFY(numbered && named);
            QVERIFY(series->attachedAxes().contains(numbered));
            // The named axis is not attached to the series and only shows texts. Nothing in Qt
            // ties it to the bars, so it needs one category per value for each name to stand under
            // its bar.
            QVERIFY(!series->attachedAxes().contains(named));
            QCOMPARE(numbered->categories().size(), data.values.size());
            // value(0) gives an empty string when there are no categories, so that case fails the
            // comparison instead of reading past the end.
            QCOMPARE(numbered->categories().value(0), QStringLiteral("1"));
            QCOMPARE(named->categories(), data.categories);
            QCOMPARE(named->alignment(), Qt::AlignBottom);
            QCOMPARE(named->labelsAngle(), -90);
            QCOMPARE(named->labelsFont().pointSize(), 9);
            QCOMPARE(named->labelsFont().weight(), QFont::Normal);
            // The family is compared only where the definition fixes it; elsewhere it depends on
            // the platform's default font.
            if (def.fixedAxisFont)
                QCOMPARE(named->labelsFont().family(), QStringLiteral("Times"));
            QCOMPARE(chart->axes(Qt::Vertical).size(), 1);
            QVERIFY(qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).first()));
        }
    }

    // A reload over the same groups puts the new figures into the chart it shows; one whose
    // groups changed gets a new chart and the old one is gone. Either way each view holds
    // one chart, showing what its rows say.
    void reloadsKeepOneChartPerView()
    {
        loadCases();
        auto window = managertest::makeForm();
        DashboardCharts charts(window.get());
        charts.drawAll();
        // A QPointer turns null when its chart is deleted, which is how the test later tells a
        // replaced chart from a kept one. A raw pointer could match by chance if a new chart got
        // the same address.
        QList<QPointer<QChart>> first;
        QList<QStringList> groups;
        for (const ChartDef &def : dashboardCharts()) {
            first << chartOf(window.get(), def);
            groups << chartData(def.kind, fetchChartRows(def)).categories;
        }
        // Three reloads with unchanged tickets must leave the same chart object in each view.
        for (int i = 0; i < 3; ++i)
            charts.drawAll();
        for (int i = 0; i < dashboardCharts().size(); ++i)
            QVERIFY2(first.at(i) == chartOf(window.get(), dashboardCharts().at(i)), qPrintable(dashboardCharts().at(i).viewName));

        // More of the same groups' cases, and an engineer no chart named yet.
        QVERIFY(insertCase(QString::fromUtf8(kCases[0].department), QStringLiteral("NOW()"), QStringLiteral("Hold"),
                           QString::fromUtf8(kCases[0].engineer)));
        // zed is new to the charts grouped by engineer that count open or all cases, so those must
        // be replaced. No new status is added by either insert.
        QVERIFY(insertCase(QString::fromUtf8(kCases[0].department), QStringLiteral("NOW()"), QStringLiteral("Open"),
                           QStringLiteral("zed")));
        charts.drawAll();
        int kept = 0, replaced = 0;
        for (int i = 0; i < dashboardCharts().size(); ++i) {
            const ChartDef &def = dashboardCharts().at(i);
            const ChartData data = chartData(def.kind, fetchChartRows(def));
            // Worked out from the data and not listed per chart. The comparison includes the
            // order, so the same groups in another order count as changed.
            const bool sameGroups = data.categories == groups.at(i);
            // The two must be opposites: with the same groups the old chart is alive (false and
            // true), with changed groups it is gone (true and false).
            QVERIFY2(first.at(i).isNull() != sameGroups, qPrintable(def.viewName));
            (sameGroups ? kept : replaced) += 1;
            auto *view = managertest::widget<QChartView>(window.get(), def.viewName.toLatin1().constData());
            int shown = 0;
            // Looks through the scene and not just at view->chart(), so an old chart left behind
            // under the new one is counted. Items that are not graphics objects give null and add
            // 0.
            for (QGraphicsItem *item : view->scene()->items())
                shown += qobject_cast<QChart *>(item->toGraphicsObject()) ? 1 : 0;
            QCOMPARE(shown, 1);
            QChart *chart = view->chart();
            QCOMPARE(chart->title(), def.title);
            QStringList labels;
            QList<int> values;
            if (auto *pie = qobject_cast<QPieSeries *>(chart->series().first())) {
                for (QPieSlice *slice : pie->slices()) {
                    labels << slice->label();
                    values << int(slice->value());
                }
            } else {
                QBarSet *set = qobject_cast<QBarSeries *>(chart->series().first())->barSets().first();
                // Takes the last horizontal axis, the one with the category texts; the first has
                // only the numbers 1 to n.
                labels = qobject_cast<QBarCategoryAxis *>(chart->axes(Qt::Horizontal).last())->categories();
                for (int v = 0; v < set->count(); ++v)
                    values << int(set->at(v));
                // The scale a new chart of these figures gets.
                auto *scale = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).first());
                // Built from the same figures to get the value range to expect, and owned here
                // because it is never given to a view. A kept chart that did not adjust its range
                // could cut off bars that have grown.
                std::unique_ptr<QChart> fresh(buildChart(def, data));
                auto *freshScale = qobject_cast<QValueAxis *>(fresh->axes(Qt::Vertical).first());
                QVERIFY(scale && freshScale);
                QCOMPARE(scale->min(), freshScale->min());
                QCOMPARE(scale->max(), freshScale->max());
            }
            QCOMPARE(labels, data.labels);
            QCOMPARE(values, data.values);
            // The text for screen readers has to follow the figures whether the chart was updated
            // in place or replaced.
            QCOMPARE(view->accessibleDescription(), quillon::reports::chartText(chart));
        }
        // Makes sure both ways of reloading took place; otherwise the loop could pass having
        // tested only one.
        QVERIFY(kept > 0 && replaced > 0);
    }

    void fewerThanTwoSlicesEmphasiseNothing()
    {
        testsupport::resetTables({QStringLiteral("Ticket")});
        // Two cases with the same engineer form a single group, so the pie has one slice, "alice
        // (2)", and none at index 1 to emphasise.
        QVERIFY(insertCase("Sales", "NOW()", "Open", "alice"));
        QVERIFY(insertCase("Sales", "NOW()", "Open", "alice"));
        auto window = managertest::makeForm();
        // The DashboardCharts object is gone after this statement, yet the chart is read below:
        // the view holds it, not the object that drew it.
        DashboardCharts(window.get()).draw(ChartId::OpenCasesByEngineer);
        auto *series = qobject_cast<QPieSeries *>(
            chartOf(window.get(), chartDef(ChartId::OpenCasesByEngineer))->series().first());
        QCOMPARE(series->count(), 1);
        QCOMPARE(series->slices().first()->label(), QStringLiteral("alice (2)"));
        QVERIFY(!series->slices().first()->isExploded());
        QVERIFY(!series->slices().first()->isLabelVisible());
    }

    // No cases, or no server: every chart still shows its title, and is empty.
    void emptyChartsKeepTheirTitles_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("no cases") << true;
        QTest::newRow("connection closed") << false;
    }
    void emptyChartsKeepTheirTitles()
    {
        QFETCH(bool, connected);
        // Without a connection the cases are loaded all the same, so the empty charts come from
        // the failed query and not from an empty table.
        if (connected)
            testsupport::resetTables({QStringLiteral("Ticket")});
        else
            loadCases();
        MessageRecorder recorder;
        auto window = managertest::makeForm();
        // Closed only once the cases and the window are ready, so that drawing is the step that
        // meets the closed connection.
        if (!connected)
            QSqlDatabase::database().close();
        DashboardCharts(window.get()).drawAll();
        // Reconnects before anything is checked. A failing check leaves the test at once and would
        // otherwise leave the later tests without a connection.
        if (!connected)
            QVERIFY(managertest::connectAsConsole());
        QVERIFY(recorder.boxes.isEmpty());
        for (const ChartDef &def : dashboardCharts()) {
            QChart *chart = chartOf(window.get(), def);
            QCOMPARE(chart->title(), def.title);
            // Even an empty chart has its series, with no slices or no bars in it, so first() is
            // valid here.
            if (auto *pie = qobject_cast<QPieSeries *>(chart->series().first()))
                QCOMPARE(pie->count(), 0);
            else
                QCOMPARE(qobject_cast<QBarSeries *>(chart->series().first())->barSets().first()->count(), 0);
        }
    }

    // A screen reader cannot read a chart's pixels: its figures are there as text.
    void chartsReadAsText_data()
    {
        QTest::addColumn<ChartId>("id");
        QTest::addColumn<QList<QVariantList>>("rows");
        QTest::addColumn<QString>("figures");
        QTest::newRow("pie") << ChartId::CasesByStatus << QList<QVariantList>{{"Open", 3}, {"Closed", 5}}
                             << "Open (3); Closed (5)";
        // A group without a name is read out as "(none)", though its label on the axis is blank; a
        // listener could not notice a blank.
        QTest::newRow("bar, unnamed group")
            << ChartId::OpenHoldCasesByDepartment << QList<QVariantList>{{"Sales", 2}, {QVariant(), 1}}
            << "Sales 2; (none) 1";
        // With no rows the text says so in words instead of ending after the title.
        QTest::newRow("no rows") << ChartId::CasesByMonth << QList<QVariantList>{} << "no figures";
    }
    void chartsReadAsText()
    {
        QFETCH(ChartId, id);
        QFETCH(QList<QVariantList>, rows);
        QFETCH(QString, figures);
        const ChartDef &def = chartDef(id);
        // Built from the rows given in the table, so this test needs no tickets and no query.
        std::unique_ptr<QChart> chart(buildChart(def, chartData(def.kind, rows)));
        // For the pie row this gives the title, then ": Open (3); Closed (5)" and a full stop.
        QCOMPARE(quillon::reports::chartText(chart.get()), def.title + ": " + figures + ".");
    }

    void reportChartsNameEachSet()
    {
        QChart chart;
        // Each entry has a key, a name and two counts. The text uses the name, so "2024-06" does
        // not appear, and with two bar sets each count is preceded by its set: "June: Created 4,
        // Closed 2". This chart has no title, so the text starts with the first group.
        quillon::reports::fillSeriesChart(&chart, {{"2024-06", "June", 4, 2}, {"2024-07", "July", 1, 0}});
        QCOMPARE(quillon::reports::chartText(&chart), QStringLiteral("June: Created 4, Closed 2; July: Created 1, Closed 0."));
    }

    void dashboardViewsCarryTheirText()
    {
        loadCases();
        MessageRecorder recorder;
        auto window = managertest::makeForm();
        DashboardCharts(window.get()).drawAll();
        for (const ChartDef &def : dashboardCharts()) {
            auto *view = window->findChild<QChartView *>(def.viewName);
            // The title is the view's name and the figures are its description, so the two are not
            // read out as one.
            QCOMPARE(view->accessibleName(), def.title);
            QCOMPARE(view->accessibleDescription(), quillon::reports::chartText(view->chart()));
        }
    }
};

// Supplies main() with a QApplication, which the chart views need as widgets; the moc output
// follows because the class is declared in this .cpp file.
QTEST_MAIN(TestManagerCharts)
#include "tst_manager_charts.moc"
