#pragma once

#include "report_data.h"

#include <QStandardItemModel>

class QChart;

// Report figures as item models and charts: what the pages show and export.
// Every cell carries its number under kSortRole, so sorting is by value, not text.
namespace quillon::reports {

inline constexpr int kSortRole = Qt::UserRole + 1;
// Set on the first cell of a totals row, which stays last whatever the sort.
inline constexpr int kTotalRole = Qt::UserRole + 2;

void fillSummary(QStandardItemModel *model, const PeriodSummary &mine, const PeriodSummary &team,
                 const QString &engineer);
void fillBreakdowns(QStandardItemModel *model, const Breakdowns &mine, const Breakdowns &team);
// One row per engineer, then the team's totals as the last row.
void fillSupport(QStandardItemModel *model, const SupportReport &report);
void fillCrossTab(QStandardItemModel *model, const CrossTab &table, const QString &rowName);

// Bars of created and closed cases per bucket.
void fillSeriesChart(QChart *chart, const QList<SeriesPoint> &points);
// One bar set per column of the table.
void fillCrossTabChart(QChart *chart, const CrossTab &table);

} // namespace quillon::reports
