/*
 * Turns report figures into table models and bar charts. The fill functions for tables empty the
 * model and set its headings through one helper, then append rows of cells that hold a display
 * text and a separate sort value. The chart functions clear the chart, gather bar sets and the
 * highest count, and leave the axes and legend to one shared helper. Nothing is kept between
 * calls, so the same model or chart can be filled again with new figures.
 */
#include "report_tables.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QValueAxis>

namespace quillon::reports {

namespace {

QStandardItem *textItem(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setData(text, kSortRole);
    item->setEditable(false);
    return item;
}

QStandardItem *numberItem(qint64 value)
{
    auto *item = new QStandardItem(QString::number(value));
    // Stored as a number, so 9 sorts before 10; the display text alone would put "10" first.
    item->setData(value, kSortRole);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setEditable(false);
    return item;
}

QStandardItem *durationItem(std::optional<double> seconds)
{
    auto *item = new QStandardItem(durationText(seconds));
    // A missing duration sorts as -1, below a real duration of 0 seconds, so the two stay apart in
    // the order. The displayed text comes from the empty optional, not from the -1.
    item->setData(seconds ? *seconds : -1.0, kSortRole);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setEditable(false);
    return item;
}

void reset(QStandardItemModel *model, const QStringList &headers)
{
    // Clearing drops the headings along with the rows, so the headings have to be set after it.
    model->clear();
    model->setColumnCount(int(headers.size()));
    model->setHorizontalHeaderLabels(headers);
}

void clearChart(QChart *chart)
{
    // The chart owns its series, so this deletes them and their bar sets. Axes stay behind when
    // series go and are taken off separately; otherwise each refill would add another pair.
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes())
        chart->removeAxis(axis);
}

void showBars(QChart *chart, QBarSeries *series, const QStringList &categories, qint64 highest)
{
    // The series has to be in the chart before an axis can be attached to it, and each axis is
    // likewise added to the chart before the attach.
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(categories);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%d"));
    // Whole numbers on the axis: one tick per case while few, rounded steps beyond.
    y->setRange(0, double(std::max<qint64>(highest, 1)));
    // A highest count of 7 gives the range 0 to 7 with 8 ticks, one per whole number; 0 gives the
    // range 0 to 1 with 2 ticks. From 11 on, the axis picks its own steps and may widen the range,
    // which is why the range is set first.
    if (highest <= 10)
        y->setTickCount(int(std::max<qint64>(highest, 1)) + 1);
    else
        y->applyNiceNumbers();
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignBottom);
}

} // namespace

void fillSummary(QStandardItemModel *model, const PeriodSummary &mine, const PeriodSummary &team,
                 const QString &engineer)
{
    reset(model, {QStringLiteral("Figure"), engineer, QStringLiteral("Team")});
    // The member pointer makes both columns read the same field, so a row cannot pair one figure
    // of the engineer with another of the team.
    const auto count = [&](const QString &name, qint64 PeriodSummary::*field) {
        model->appendRow({textItem(name), numberItem(mine.*field), numberItem(team.*field)});
    };
    // Two member pointers are followed in turn: the first picks the spread within the summary, the
    // second its median or 90th percentile.
    const auto spread = [&](const QString &name, Spread PeriodSummary::*field, std::optional<double> Spread::*which) {
        model->appendRow({textItem(name), durationItem((mine.*field).*which), durationItem((team.*field).*which)});
    };
    count(QStringLiteral("Cases created"), &PeriodSummary::created);
    count(QStringLiteral("Cases taken"), &PeriodSummary::taken);
    count(QStringLiteral("Cases closed"), &PeriodSummary::closed);
    count(QStringLiteral("Still open at period end"), &PeriodSummary::openAtEnd);
    count(QStringLiteral("Reopened cases"), &PeriodSummary::reopened);
    spread(QStringLiteral("Creation to first take, median"), &PeriodSummary::toFirstTake, &Spread::median);
    spread(QStringLiteral("Creation to first take, 90th percentile"), &PeriodSummary::toFirstTake, &Spread::p90);
    spread(QStringLiteral("Creation to close, median"), &PeriodSummary::toClose, &Spread::median);
    spread(QStringLiteral("Creation to close, 90th percentile"), &PeriodSummary::toClose, &Spread::p90);
}

void fillBreakdowns(QStandardItemModel *model, const Breakdowns &mine, const Breakdowns &team)
{
    reset(model, {QStringLiteral("By"), QStringLiteral("Value"), QStringLiteral("Mine"), QStringLiteral("Team")});
    // The team's list decides which rows appear and in what order. With A 5 and B 2 for the team
    // and only B 1 in the engineer's list, the rows read A 0 5 and B 1 2: a key he lacks gives the
    // map's default of 0.
    const auto section = [&](const QString &name, Counts Breakdowns::*field) {
        QMap<QString, qint64> my;
        for (const auto &[key, count] : mine.*field)
            my.insert(key, count);
        for (const auto &[key, count] : team.*field)
            model->appendRow({textItem(name), textItem(key), numberItem(my.value(key)), numberItem(count)});
    };
    section(QStringLiteral("Case Type"), &Breakdowns::byType);
    section(QStringLiteral("Case Level"), &Breakdowns::byLevel);
    section(QStringLiteral("Department"), &Breakdowns::byDepartment);
}

void fillSupport(QStandardItemModel *model, const SupportReport &report)
{
    reset(model, {QStringLiteral("HelpDesk"), QStringLiteral("Taken"), QStringLiteral("Handed over"),
                  QStringLiteral("Received"), QStringLiteral("Closed"), QStringLiteral("Median to close"),
                  QStringLiteral("90% to close"), QStringLiteral("Open now"), QStringLiteral("Oldest open")});
    const auto add = [&](const EngineerRow &row) {
        std::optional<double> age;
        // An absent age stays empty rather than becoming 0, so the cell is shown and sorted as a
        // missing duration.
        if (row.oldestOpenAge)
            age = double(*row.oldestOpenAge);
        model->appendRow({textItem(row.engineer), numberItem(row.taken), numberItem(row.handedOverGiven),
                          numberItem(row.handedOverReceived), numberItem(row.closed), durationItem(row.toClose.median),
                          durationItem(row.toClose.p90), numberItem(row.openNow), durationItem(age)});
    };
    for (const EngineerRow &row : report.engineers)
        add(row);
    // Added after the engineers because the next step marks whichever row is last. The row is
    // there even when the engineer list is empty, so the item lookup finds a cell.
    add(report.team);
    model->item(model->rowCount() - 1, 0)->setData(true, kTotalRole);
}

void fillCrossTab(QStandardItemModel *model, const CrossTab &table, const QString &rowName)
{
    QStringList headers{rowName};
    headers << table.columns;
    // With a single column the total would only repeat its count. The same test guards the sum
    // cell of each row below; the two must change together, or cells and headings no longer line
    // up.
    if (table.columns.size() > 1)
        headers << QStringLiteral("Total");
    reset(model, headers);
    // Needs one list of counts per row name. Counts of 3, 0 and 4 give four number cells, the last
    // being the sum 7.
    for (int r = 0; r < table.rows.size(); ++r) {
        QList<QStandardItem *> items{textItem(table.rows.at(r))};
        qint64 sum = 0;
        for (qint64 count : table.counts.at(r)) {
            items << numberItem(count);
            sum += count;
        }
        if (table.columns.size() > 1)
            items << numberItem(sum);
        model->appendRow(items);
    }
}

void fillSeriesChart(QChart *chart, const QList<SeriesPoint> &points)
{
    clearChart(chart);
    auto *created = new QBarSet(QStringLiteral("Created"));
    auto *closed = new QBarSet(QStringLiteral("Closed"));
    QStringList categories;
    // Stays 0 when there are no points, and the axis helper then still draws a range of 0 to 1.
    qint64 highest = 0;
    for (const SeriesPoint &p : points) {
        *created << double(p.created);
        *closed << double(p.closed);
        categories << p.label;
        // The maximum runs over both bar sets, since created and closed bars share one vertical
        // axis.
        highest = std::max({highest, p.created, p.closed});
    }
    auto *series = new QBarSeries;
    // The series takes ownership of the sets, and the chart in turn of the series.
    series->append(created);
    series->append(closed);
    showBars(chart, series, categories, highest);
}

void fillCrossTabChart(QChart *chart, const CrossTab &table)
{
    clearChart(chart);
    auto *series = new QBarSeries;
    qint64 highest = 0;
    // The table is stored by row but drawn by column, so the loops are swapped: 2 rows and 3
    // columns give three sets of two bars. Values go in by row order, because the row names become
    // the categories and bars are matched to them by position.
    for (int c = 0; c < table.columns.size(); ++c) {
        auto *set = new QBarSet(table.columns.at(c));
        for (int r = 0; r < table.rows.size(); ++r) {
            *set << double(table.counts.at(r).at(c));
            highest = std::max(highest, table.counts.at(r).at(c));
        }
        series->append(set);
    }
    showBars(chart, series, table.rows, highest);
}

} // namespace quillon::reports
