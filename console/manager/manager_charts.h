#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QSqlDatabase;
class QWidget;
QT_END_NAMESPACE

namespace quillon {
class JobRunner;
}

// The eight charts of the manager's dashboard: what each one asks the
// database, how its rows become labels and values, and how it is drawn.
namespace quillon::charts {

enum class ChartId {
    AllCasesByEngineer,
    HoldCasesByEngineer,
    CasesByStatus,
    OpenCasesByEngineer,
    OpenHoldCasesByDepartment,
    CasesByMonth,
    LastMonthByDepartment,
    Last12MonthsByDepartment,
};

enum class ChartKind { Pie, Bar };

struct ChartDef {
    ChartId id;
    ChartKind kind;
    // Reads the kept counts: one row per group, (name, count, spellings), where
    // spellings is how many spellings of the name the group holds.
    QString query;
    // For a group of several spellings: the one the plain grouping shows, that
    // of the group's first case; bound to any spelling. Empty when names are
    // not text (the month chart).
    QString firstSpelling;
    // The same rows counted straight from Ticket, for checks and comparisons.
    QString plainQuery;
    QString title;
    QString viewName;
    QColor sliceColour;  // pie: brush of the emphasised slice
    QString barSetName;  // bar: the set's (hidden) name
    bool fixedAxisFont;  // bar: axis font built as "Times" rather than taken from the axis
};

// In drawing order.
const QList<ChartDef> &dashboardCharts();
const ChartDef &chartDef(ChartId id);

struct ChartData {
    QStringList categories;
    QStringList labels; // pie: "name (n)"; bar: the category text
    QList<int> values;
};

// Rows are (category, count) pairs as the chart's query returns them.
ChartData chartData(ChartKind kind, const QList<QVariantList> &rows);

// The chart's (name, count) rows, read on `db` (by default the program's connection); a
// failing query gives no rows.
QList<QVariantList> fetchChartRows(const ChartDef &def);
QList<QVariantList> fetchChartRows(const ChartDef &def, const QSqlDatabase &db);

// A complete new chart; the caller owns it.
QChart *buildChart(const ChartDef &def, const ChartData &data);

// Puts `chart` into `view`, deleting the chart it showed before.
void showChart(QChartView *view, QChart *chart);

// Draws the window's dashboard views, found by their object names.
class DashboardCharts
{
public:
    explicit DashboardCharts(QWidget *window);

    // With a runner, drawAll() reads on its session and draws when the rows are back (a newer
    // drawAll() cancels an older one); without, it reads on the window's own connection.
    void setJobRunner(JobRunner *runner) { m_jobs = runner; }
    // Called when a drawAll() on the runner has put its figures in (for measurements).
    void setDrawnCallback(std::function<void()> drawn) { m_drawn = std::move(drawn); }

    void draw(ChartId id);
    void drawAll();

private:
    void show(const ChartDef &def, const QList<QVariantList> &rows);

    QWidget *m_window;
    JobRunner *m_jobs = nullptr;
    std::function<void()> m_drawn;
};

} // namespace quillon::charts
