/*
 * Turns grouped case counts from the database into the pie and bar charts of the dashboard. Each
 * ChartDef ties a query to a view and a style; its rows become a ChartData, which either refreshes
 * the chart already in the view or builds a new one. Drawing a single chart queries on the calling
 * thread, while drawing all of them can hand the queries to a job runner and show the results when
 * they come back. Results are matched to charts by position, so the order of the definitions
 * matters throughout.
 */
#include "database_session.h"
#include "manager_charts.h"

#include "connection_settings.h"
#include "database_session.h"
#include "job_runner.h"

#include "chart_text.h"

#include <algorithm>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLegendMarker>
#include <QPen>
#include <QPieSeries>
#include <QPieSlice>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QValueAxis>
#include <QWidget>

namespace quillon::charts {

namespace {

// Cases created after `since` (an SQL expression) as (departmentIsNull,
// employeeDepartment, month, cases) rows: those of the day the window starts
// in from Ticket, the rest of that month by day, later months by month.
QString windowCounts(const QString &since)
{
    // The three parts meet without overlap. For a start of 15 March 10:30, Ticket gives the cases
    // after 10:30 that day, the day table 16 to 31 March, and the month table April onwards. NULL
    // departments become '' plus a flag, which keeps them apart from departments that really are
    // empty, and the binary no-pad collation keeps spellings distinct until groupedByName() merges
    // them. arg() replaces only numbered markers, so '%Y-%m' passes through unchanged.
    return QStringLiteral(
               "select employeeDepartment is null as departmentIsNull, "
               "ifnull(employeeDepartment, '') collate utf8mb4_nopad_bin as employeeDepartment, "
               "date_format(issueCreateTime, '%Y-%m') as month, 1 as cases from Ticket "
               "where issueCreateTime > %1 and issueCreateTime < date(%1) + interval 1 day "
               "union all select departmentIsNull, employeeDepartment, date_format(createDay, '%Y-%m'), cases "
               "from CaseCountByDayDepartment where createDay > date(%1) and createDay <= last_day(%1) "
               "union all select departmentIsNull, employeeDepartment, date_format(createMonth, '%Y-%m'), cases "
               "from CaseCountByMonthDepartment where createMonth > last_day(%1)")
        .arg(since);
}

// Groups per-spelling counts (`flag`, `column`, `cases` of `source`) under the
// table's collation, as "group by" on Ticket does; empty groups drop out.
QString groupedByName(const QString &flag, const QString &column, const QString &source)
{
    // The inner select sums per spelling, the outer one merges the spellings. "Sales" with 3 cases
    // and "sales " with 2 become one row with total 5 and spellings 2. The third column tells
    // fetchChartRows() that the name shown is one of several. Because "having n > 0" sits in the
    // inner select, a spelling without cases isn't counted there. `source` goes straight after
    // "from", so it may carry its own where clause.
    return QStringLiteral("select if(%1, null, %2 collate utf8mb4_unicode_ci) as name, sum(n) as total, "
                          "count(*) as spellings from (select %1, %2, sum(cases) as n from %3 "
                          "group by %1, %2 having n > 0) as s group by name order by name")
        .arg(flag, column, source);
}

QString engineersWithStatus(const char *status)
{
    // The status is put into the SQL as text, not bound, so pass only constants such as "Hold".
    // The collation makes other letter cases of the status match as well, as a comparison on
    // Ticket would.
    return groupedByName(QStringLiteral("engineerIsNull"), QStringLiteral("itEngineer"),
                         QStringLiteral("CaseCountByStatusEngineer where statusIsNull = 0 and "
                                        "issueStatus collate utf8mb4_unicode_ci = '%1'")
                             .arg(QLatin1String(status)));
}

QString departmentsSince(const QString &since)
{
    // A derived table needs brackets and an alias, hence the "as w".
    return groupedByName(QStringLiteral("departmentIsNull"), QStringLiteral("employeeDepartment"),
                         QLatin1Char('(') + windowCounts(since) + QStringLiteral(") as w"));
}

// chartDef() uses the numeric value of a ChartId as index, so each entry must stand at the
// position of its id. The condition that selects the cases is written out separately in the
// entry's queries; changing which cases a chart counts means changing each of them.
QList<ChartDef> makeDefs()
{
    // These are expressions for the server, repeated several times inside windowCounts(). NOW()
    // keeps one value for a whole statement, so the parts agree on where the window starts.
    const QString yearAgo = QStringLiteral("DATE_SUB(NOW(), INTERVAL 12 MONTH)");
    const QString monthAgo = QStringLiteral("DATE_SUB(NOW(), INTERVAL 1 MONTH)");
    const auto pie = [](ChartId id, const QString &query, const char *first, const char *plain, const char *title,
                        const char *view, QColor colour) {
        return ChartDef{id, ChartKind::Pie, query, QString::fromLatin1(first), QString::fromLatin1(plain),
                        QString::fromLatin1(title), QString::fromLatin1(view), colour, QString(), false};
    };
    // Bars pass an invalid QColor and pies an empty set name, since each builder reads only the
    // fields of its own kind.
    const auto bar = [](ChartId id, const QString &query, const char *first, const char *plain, const char *title,
                        const char *view, const char *setName, bool fixedAxisFont) {
        return ChartDef{id, ChartKind::Bar, query, QString::fromLatin1(first), QString::fromLatin1(plain),
                        QString::fromLatin1(title), QString::fromLatin1(view), QColor(),
                        QString::fromLatin1(setName), fixedAxisFont};
    };
    // The chart by month has no first-spelling query and reports a constant 1 as spellings,
    // because its names are formatted dates. Those sort by time as text. A window of 12 months
    // that starts in mid-March can show 13 bars, from the rest of that March to the March a year
    // later.
    return {
        pie(ChartId::AllCasesByEngineer,
            groupedByName(QStringLiteral("engineerIsNull"), QStringLiteral("itEngineer"),
                          QStringLiteral("CaseCountByStatusEngineer")),
            "select itEngineer from Ticket where itEngineer = ? order by id limit 1",
            "select itEngineer, count(*) from Ticket group by itEngineer",
            "All Cases Distribute By IT Engineer", "graphicsView_All_Cases", Qt::red),
        pie(ChartId::HoldCasesByEngineer, engineersWithStatus("Hold"),
            "select itEngineer from Ticket where issueStatus = 'Hold' and itEngineer = ? order by id limit 1",
            "select itEngineer, count(*) from Ticket where issueStatus = 'Hold' group by itEngineer",
            "Hold Cases Distribute By IT Engineer", "graphicsView_Engineer_HoldCases", Qt::yellow),
        pie(ChartId::CasesByStatus,
            groupedByName(QStringLiteral("statusIsNull"), QStringLiteral("issueStatus"),
                          QStringLiteral("CaseCountByStatusEngineer")),
            "select issueStatus from Ticket where issueStatus = ? order by id limit 1",
            "select issueStatus, count(*) from Ticket group by issueStatus",
            "Sort All Cases By Case Status", "graphicsView_Sort_Cases_Type", Qt::blue),
        pie(ChartId::OpenCasesByEngineer, engineersWithStatus("Open"),
            "select itEngineer from Ticket where issueStatus = 'Open' and itEngineer = ? order by id limit 1",
            "select itEngineer, count(*) from Ticket where issueStatus = 'Open' group by itEngineer",
            "Open Cases Distribute By IT Engineer", "graphicsView_Engineer_OpenCases", Qt::green),
        bar(ChartId::OpenHoldCasesByDepartment,
            groupedByName(QStringLiteral("departmentIsNull"), QStringLiteral("employeeDepartment"),
                          QStringLiteral("CaseCountByStatusDepartment where statusIsNull = 0 and "
                                         "(issueStatus collate utf8mb4_unicode_ci = 'Open' or "
                                         "issueStatus collate utf8mb4_unicode_ci = 'Hold')")),
            "select employeeDepartment from Ticket where (issueStatus = 'Open' or issueStatus = 'Hold') "
            "and employeeDepartment = ? order by id limit 1",
            "select employeeDepartment, count(*) from Ticket where issueStatus = 'Open' or "
            "issueStatus = 'Hold' group by employeeDepartment",
            "All Open And Hold Cases By Department", "graphicsView_All_Cases_By_Dept", "1", true),
        bar(ChartId::CasesByMonth,
            QStringLiteral("select month as Value, sum(cases) as Total, 1 as spellings from (")
                + windowCounts(yearAgo) + QStringLiteral(") as w group by month having Total > 0 order by month"),
            "",
            "select DATE_FORMAT(issueCreateTime,'%Y-%m') as Value, COUNT(*) as Total from Ticket where "
            "issueCreateTime > DATE_SUB(NOW(), INTERVAL 12 MONTH) group by DATE_FORMAT(issueCreateTime,'%Y-%m') "
            "order by DATE_FORMAT(issueCreateTime,'%Y-%m')",
            "All Cases Distribute In The Past 12 Months", "graphicsView_Monthly_Cases", "2", false),
        bar(ChartId::LastMonthByDepartment, departmentsSince(monthAgo),
            "select employeeDepartment from Ticket where issueCreateTime > DATE_SUB(NOW(), INTERVAL 1 MONTH) "
            "and employeeDepartment = ? order by id limit 1",
            "select employeeDepartment, COUNT(*) as Total from Ticket where issueCreateTime > "
            "DATE_SUB(NOW(), INTERVAL 1 MONTH) group by employeeDepartment",
            "All Cases In The Past One Month By Department", "graphicsView_Last_Month_Cases", "3", false),
        bar(ChartId::Last12MonthsByDepartment, departmentsSince(yearAgo),
            "select employeeDepartment from Ticket where issueCreateTime > DATE_SUB(NOW(), INTERVAL 12 MONTH) "
            "and employeeDepartment = ? order by id limit 1",
            "select employeeDepartment, COUNT(*) as Total from Ticket where issueCreateTime > "
            "DATE_SUB(NOW(), INTERVAL 12 MONTH) group by employeeDepartment",
            "All Cases In The Past 12 Months By Department", "graphicsView_Yearly_Cases", "4", false),
    };
}

QFont chartFont()
{
    return QFont(QStringLiteral("Times"), 10, QFont::Bold);
}

void emphasise(QPieSlice *slice, const QColor &colour)
{
    slice->setExploded(true);
    slice->setLabelVisible(true);
    slice->setPen(QPen(QBrush(Qt::darkGreen), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    slice->setBrush(QBrush(colour, Qt::SolidPattern));
}

QChart *buildPie(const ChartDef &def, const ChartData &data)
{
    auto *series = new QPieSeries;
    // Slices keep the order of the rows, so slice i belongs to group i; refill() depends on that.
    for (qsizetype i = 0; i < data.labels.size(); ++i)
        series->append(data.labels.at(i), data.values.at(i));
    // The second slice, in the name order of the query, is the one that stands out. With fewer
    // than two slices there is none to pick.
    if (series->count() >= 2)
        emphasise(series->slices().at(1), def.sliceColour);

    auto *chart = new QChart;
    // The chart takes ownership of the series here. The chart itself has no owner until it's given
    // to a view.
    chart->addSeries(series);
    chart->setFont(chartFont());
    chart->setTitleFont(chartFont());
    chart->setTitle(def.title);
    chart->legend()->setAlignment(Qt::AlignLeft);
    return chart;
}

QChart *buildBar(const ChartDef &def, const ChartData &data)
{
    auto *set = new QBarSet(def.barSetName);
    auto *series = new QBarSeries;
    auto *axis = new QBarCategoryAxis;
    auto *chart = new QChart;

    // Value and name are appended in pairs, so bar i and category i belong together. That holds
    // only because chartData() has already made the names distinct and non-null.
    for (qsizetype i = 0; i < data.values.size(); ++i) {
        set->append(data.values.at(i));
        axis->append(data.categories.at(i));
        set->setLabelColor(Qt::red);
    }
    axis->setLabelsAngle(-90);
    if (def.fixedAxisFont) {
        axis->setLabelsFont(QFont(QStringLiteral("Times"), 9, QFont::Normal));
    } else {
        // Without the fixed font the axis keeps the family it came with; only weight and size are
        // set.
        QFont font = axis->labelsFont();
        font.setWeight(QFont::Normal);
        font.setPointSize(9);
        axis->setLabelsFont(font);
    }

    series->append(set);
    series->setVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsInsideBase);
    series->setLabelsVisible(true);

    chart->addSeries(series);
    // Legend markers exist only once the series is in the chart. The marker is hidden because it
    // would show the set's name, which is just "1" to "4".
    const QList<QLegendMarker *> markers = chart->legend()->markers();
    if (!markers.isEmpty())
        markers.first()->setVisible(false);
    // This derives axes from the series present and deletes axes added before. So it has to follow
    // addSeries() and precede addAxis(), or the category axis would be lost.
    chart->createDefaultAxes();
    // Added after the default axes, the names end up as the last horizontal axis, which is where
    // refill() looks for them.
    chart->addAxis(axis, Qt::AlignBottom);

    chart->setFont(chartFont());
    chart->setTitleFont(chartFont());
    chart->setTitle(def.title);
    return chart;
}

// Puts new figures into a chart built for the same groups: a refresh whose groups did not
// change keeps its chart, and the view repaints only what moved. False: nothing changed.
bool refill(QChart *chart, const ChartDef &def, const ChartData &data)
{
    // A view that has not been drawn yet holds no chart or one without series, and ends here. All
    // checks below come before the first write, so a false return leaves the old chart intact for
    // replacement.
    if (!chart || chart->series().size() != 1)
        return false;
    if (def.kind == ChartKind::Pie) {
        auto *series = qobject_cast<QPieSeries *>(chart->series().constFirst());
        // The equal counts also allow the loops below to index the data by slice number.
        if (!series || series->count() != data.labels.size())
            return false;
        // The " (" ends the name in the comparison: "Sales" matches "Sales (12)" but not "Sales
        // East (3)". A changed group or order therefore leads to a new chart.
        const QList<QPieSlice *> slices = series->slices();
        // A slice's label is its group's name and count.
        for (qsizetype i = 0; i < slices.size(); ++i)
            if (!slices.at(i)->label().startsWith(data.categories.at(i) + QLatin1String(" (")))
                return false;
        for (qsizetype i = 0; i < slices.size(); ++i) {
            slices.at(i)->setValue(data.values.at(i));
            slices.at(i)->setLabel(data.labels.at(i));
        }
        return true;
    }
    auto *series = qobject_cast<QBarSeries *>(chart->series().constFirst());
    if (!series || series->barSets().size() != 1)
        return false;
    QBarSet *set = series->barSets().constFirst();
    const QList<QAbstractAxis *> axes = chart->axes(Qt::Horizontal);
    // The last horizontal axis is the one buildBar() added; the default axes stand before it. Its
    // categories must equal the new ones in text and order, otherwise values would land under the
    // wrong names.
    auto *names = axes.isEmpty() ? nullptr : qobject_cast<QBarCategoryAxis *>(axes.constLast());
    if (set->count() != data.values.size() || !names || names->categories() != data.categories)
        return false;
    const QList<QAbstractAxis *> scales = chart->axes(Qt::Vertical);
    auto *scale = scales.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(scales.constFirst());
    if (!scale)
        return false;
    for (qsizetype i = 0; i < data.values.size(); ++i)
        set->replace(i, data.values.at(i));
    // The scale keeps the range it was given; the one a new chart would get.
    const auto [low, high] = std::minmax_element(data.values.cbegin(), data.values.cend());
    scale->setRange(std::min(0, *low), *high);
    return true;
}

} // namespace

const QList<ChartDef> &dashboardCharts()
{
    // Built once and never changed afterwards, so references to an entry stay valid and a job on
    // another thread can read the list too.
    static const QList<ChartDef> defs = makeDefs();
    return defs;
}

const ChartDef &chartDef(ChartId id)
{
    return dashboardCharts().at(static_cast<int>(id));
}

ChartData chartData(ChartKind kind, const QList<QVariantList> &rows)
{
    // The lists run in parallel: index i is the same group in categories, values and labels.
    ChartData data;
    QSet<QString> seen;
    for (const QVariantList &row : rows) {
        // A NULL category is shown as empty text; a category axis drops null and
        // repeated texts, which would shift every later label off its bar.
        QString category = row.value(0).toString();
        if (category.isNull())
            category = QLatin1String("");
        // Spaces are added until the text is new: a second "Sales" becomes "Sales " and a third
        // "Sales  ". An empty name that follows a NULL becomes a single space.
        while (seen.contains(category))
            category += QLatin1Char(' ');
        seen.insert(category);

        const int count = row.value(1).toInt();
        data.categories << category;
        data.values << count;
        // A pie label looks like "Hold (4)", and refill() recognises a slice by that form, so a
        // change here must be made there as well.
        data.labels << (kind == ChartKind::Pie
                            ? category + QLatin1String(" (") + QString::number(count) + QLatin1Char(')')
                            : category);
    }
    return data;
}

QList<QVariantList> fetchChartRows(const ChartDef &def)
{
    // Not opened here: a closed session gives no rows, as a failing query does.
    return fetchChartRows(def, QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
}

// The first pass collects the rows and remembers which names stand for several spellings; the
// second replaces those names. A failed main query gives no rows, which callers can't tell from an
// empty result. The connection must belong to the calling thread, which is why jobs pass their
// own.
QList<QVariantList> fetchChartRows(const ChartDef &def, const QSqlDatabase &db)
{
    QList<QVariantList> rows;
    QList<qsizetype> mixed;
    {
        // The enclosing block ends this query before the follow-up ones start. A forward-only
        // result can keep the connection busy while it is open.
        QSqlQuery sql(db);
        sql.setForwardOnly(true);
        if (!sql.exec(def.query))
            return rows;
        while (sql.next()) {
            // The row is appended just below, so the current size is the index it will get.
            if (sql.value(2).toInt() > 1 && !def.firstSpelling.isEmpty())
                mixed << rows.size();
            rows.append({sql.value(0), sql.value(1)});
        }
    }
    // Rare: names the collation holds equal, such as "Sales" and "sales ".
    for (qsizetype i : mixed) {
        QSqlQuery first(db);
        first.setForwardOnly(true);
        // The bound name finds all its spellings under the table's collation, and the lowest id
        // wins. If ticket 7 says "sales " and ticket 9 "Sales", the chart shows "sales ". When
        // this query fails or finds nothing, the name from the grouping stays.
        first.prepare(def.firstSpelling);
        first.addBindValue(rows.at(i).at(0));
        if (first.exec() && first.next())
            rows[i][0] = first.value(0);
    }
    return rows;
}

QChart *buildChart(const ChartDef &def, const ChartData &data)
{
    return def.kind == ChartKind::Pie ? buildPie(def, data) : buildBar(def, data);
}

// Pass a chart that isn't in the view yet, because the one found there is deleted. The view takes
// over the new one.
void showChart(QChartView *view, QChart *chart)
{
    // setChart only releases the chart it replaces.
    QChart *previous = view->chart();
    view->setChart(chart);
    delete previous;
    view->setRenderHint(QPainter::Antialiasing);
}

DashboardCharts::DashboardCharts(QWidget *window)
    : m_window(window)
{
}

// Queries on the calling thread and returns once the view is up to date.
void DashboardCharts::draw(ChartId id)
{
    const ChartDef &def = chartDef(id);
    show(def, fetchChartRows(def));
}

void DashboardCharts::show(const ChartDef &def, const QList<QVariantList> &rows)
{
    // A missing view is logged and skipped, so the other charts are still drawn.
    auto *view = m_window->findChild<QChartView *>(def.viewName);
    if (!view) {
        qWarning("form widget %s is missing", qPrintable(def.viewName));
        return;
    }
    const ChartData data = chartData(def.kind, rows);
    // Replacing the chart is the fallback, for a first drawing or when the groups have changed.
    if (!refill(view->chart(), def, data))
        showChart(view, buildChart(def, data));
    // A chart is pixels to a screen reader: its name and figures are text.
    view->setAccessibleName(def.title);
    // Read from the view after the update, so the text matches what is shown whether the chart was
    // refilled or replaced.
    view->setAccessibleDescription(reports::chartText(view->chart()));
}

void DashboardCharts::drawAll()
{
    // Without a job runner the charts are drawn one after another here, and the window waits for
    // every query.
    if (!m_jobs) {
        for (const ChartDef &def : dashboardCharts())
            draw(def.id);
        return;
    }
    // Named before their figures arrive off the window's thread: a screen reader meets the
    // charts as soon as the page shows.
    for (const ChartDef &def : dashboardCharts())
        if (auto *view = m_window->findChild<QChartView *>(def.viewName))
            view->setAccessibleName(def.title);
    using Rows = QList<QList<QVariantList>>;
    // The job works on the runner's own session, not on the default connection that draw() uses,
    // so the runner is given the session's settings before the job is posted.
    m_jobs->setSettings(sessionSettings());
    // The first function captures nothing and works only with its session and the constant
    // definitions. Widgets are left to the second one. That one captures this, so the object has
    // to be alive when the result is delivered.
    m_jobs->post<Rows>(
        QStringLiteral("dashboard"), m_window,
        [](const JobSession &session, const CancelToken &cancel) {
            Rows all;
            for (const ChartDef &def : dashboardCharts()) {
                // Cancelling takes effect between two queries, not during one, and leaves a
                // shorter list.
                if (cancel.isCancelled())
                    break;
                // A session that failed to open still adds an empty entry for each chart, which
                // keeps entry i with definition i.
                all << (session.error.isEmpty() ? fetchChartRows(def, session.db) : QList<QVariantList>());
            }
            return all;
        },
        [this](const Rows &all) {
            // Bounded by the results rather than the definitions, because a cancelled job returns
            // fewer; charts past the end are left as they were.
            for (qsizetype i = 0; i < all.size(); ++i)
                show(dashboardCharts().at(i), all.at(i));
            // Called after the views have been updated, and only if a callback is set.
            if (m_drawn)
                m_drawn();
        });
}

} // namespace quillon::charts
