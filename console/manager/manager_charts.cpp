#include "manager_charts.h"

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
#include <QSqlQuery>
#include <QWidget>

namespace quillon::charts {

namespace {

QList<ChartDef> makeDefs()
{
    const auto pie = [](ChartId id, const char *query, const char *title, const char *view,
                        QColor colour) {
        return ChartDef{id, ChartKind::Pie, QString::fromLatin1(query), QString::fromLatin1(title),
                         QString::fromLatin1(view), colour, QString(), false};
    };
    const auto bar = [](ChartId id, const char *query, const char *title, const char *view,
                        const char *setName, bool fixedAxisFont) {
        return ChartDef{id, ChartKind::Bar, QString::fromLatin1(query), QString::fromLatin1(title),
                         QString::fromLatin1(view), QColor(), QString::fromLatin1(setName),
                         fixedAxisFont};
    };
    return {
        pie(ChartId::AllCasesByEngineer,
            "select itEngineer, count(*) from Ticket group by itEngineer",
            "All Cases Distribute By IT Engineer", "graphicsView_All_Cases", Qt::red),
        pie(ChartId::HoldCasesByEngineer,
            "select itEngineer, count(*) from Ticket where issueStatus = 'Hold' group by itEngineer",
            "Hold Cases Distribute By IT Engineer", "graphicsView_Engineer_HoldCases", Qt::yellow),
        pie(ChartId::CasesByStatus, "select issueStatus, count(*) from Ticket group by issueStatus",
            "Sort All Cases By Case Status", "graphicsView_Sort_Cases_Type", Qt::blue),
        pie(ChartId::OpenCasesByEngineer,
            "select itEngineer, count(*) from Ticket where issueStatus = 'Open' group by itEngineer",
            "Open Cases Distribute By IT Engineer", "graphicsView_Engineer_OpenCases", Qt::green),
        bar(ChartId::OpenHoldCasesByDepartment,
            "select employeeDepartment, count(*) from Ticket where issueStatus = 'Open' or "
            "issueStatus = 'Hold' group by employeeDepartment",
            "All Open And Hold Cases By Department", "graphicsView_All_Cases_By_Dept", "1", true),
        bar(ChartId::CasesByMonth,
            // Grouped on the indexed month column: the same rows as grouping on
            // DATE_FORMAT(issueCreateTime,'%Y-%m'), without formatting every case.
            "select DATE_FORMAT(MIN(issueCreateTime),'%Y-%m') as Value, COUNT(*) as Total from Ticket "
            "where issueCreateMonth >= EXTRACT(YEAR_MONTH FROM DATE_SUB(NOW(), INTERVAL 12 MONTH)) "
            "and issueCreateTime > DATE_SUB(NOW(), INTERVAL 12 MONTH) "
            "group by issueCreateMonth order by issueCreateMonth",
            "All Cases Distribute In The Past 12 Months", "graphicsView_Monthly_Cases", "2", false),
        bar(ChartId::LastMonthByDepartment,
            "select employeeDepartment, COUNT(*) as Total from Ticket where issueCreateTime > "
            "DATE_SUB(NOW(), INTERVAL 1 MONTH) group by employeeDepartment",
            "All Cases In The Past One Month By Department", "graphicsView_Last_Month_Cases", "3",
            false),
        bar(ChartId::Last12MonthsByDepartment,
            // Counted per month and department in index order, then added up: the
            // same rows as grouping the year's cases by department directly.
            "select employeeDepartment, SUM(Total) as Total from (select issueCreateMonth, "
            "employeeDepartment, COUNT(*) as Total from Ticket where issueCreateMonth >= "
            "EXTRACT(YEAR_MONTH FROM DATE_SUB(NOW(), INTERVAL 12 MONTH)) and issueCreateTime > "
            "DATE_SUB(NOW(), INTERVAL 12 MONTH) group by issueCreateMonth, employeeDepartment) as m "
            "group by employeeDepartment",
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
    for (qsizetype i = 0; i < data.labels.size(); ++i)
        series->append(data.labels.at(i), data.values.at(i));
    if (series->count() >= 2)
        emphasise(series->slices().at(1), def.sliceColour);

    auto *chart = new QChart;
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

    for (qsizetype i = 0; i < data.values.size(); ++i) {
        set->append(data.values.at(i));
        axis->append(data.categories.at(i));
        set->setLabelColor(Qt::red);
    }
    axis->setLabelsAngle(-90);
    if (def.fixedAxisFont) {
        axis->setLabelsFont(QFont(QStringLiteral("Times"), 9, QFont::Normal));
    } else {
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
    const QList<QLegendMarker *> markers = chart->legend()->markers();
    if (!markers.isEmpty())
        markers.first()->setVisible(false);
    chart->createDefaultAxes();
    chart->addAxis(axis, Qt::AlignBottom);

    chart->setFont(chartFont());
    chart->setTitleFont(chartFont());
    chart->setTitle(def.title);
    return chart;
}

} // namespace

const QList<ChartDef> &dashboardCharts()
{
    static const QList<ChartDef> defs = makeDefs();
    return defs;
}

const ChartDef &chartDef(ChartId id)
{
    return dashboardCharts().at(static_cast<int>(id));
}

ChartData chartData(ChartKind kind, const QList<QVariantList> &rows)
{
    ChartData data;
    QSet<QString> seen;
    for (const QVariantList &row : rows) {
        // A NULL category is shown as empty text; a category axis drops null and
        // repeated texts, which would shift every later label off its bar.
        QString category = row.value(0).toString();
        if (category.isNull())
            category = QLatin1String("");
        while (seen.contains(category))
            category += QLatin1Char(' ');
        seen.insert(category);

        const int count = row.value(1).toInt();
        data.categories << category;
        data.values << count;
        data.labels << (kind == ChartKind::Pie
                            ? category + QLatin1String(" (") + QString::number(count) + QLatin1Char(')')
                            : category);
    }
    return data;
}

QList<QVariantList> fetchChartRows(const QString &query)
{
    QList<QVariantList> rows;
    QSqlQuery sql;
    sql.setForwardOnly(true);
    if (!sql.exec(query))
        return rows;
    while (sql.next())
        rows.append({sql.value(0), sql.value(1)});
    return rows;
}

QChart *buildChart(const ChartDef &def, const ChartData &data)
{
    return def.kind == ChartKind::Pie ? buildPie(def, data) : buildBar(def, data);
}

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

void DashboardCharts::draw(ChartId id)
{
    const ChartDef &def = chartDef(id);
    auto *view = m_window->findChild<QChartView *>(def.viewName);
    if (!view) {
        qWarning("form widget %s is missing", qPrintable(def.viewName));
        return;
    }
    showChart(view, buildChart(def, chartData(def.kind, fetchChartRows(def.query))));
}

void DashboardCharts::drawAll()
{
    for (const ChartDef &def : dashboardCharts())
        draw(def.id);
}

} // namespace quillon::charts
