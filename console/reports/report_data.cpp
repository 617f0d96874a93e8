/*
 * Computes the figures the reports show: medians and 90th percentiles, duration texts and cross
 * tables. A spread comes either from a full list of durations or from values already picked at the
 * ranks that ranksOf() names, and both ways interpolate alike. A spread without durations leaves
 * its optionals unset, which durationText() turns into "-".
 */
#include "report_data.h"

#include <QMap>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace quillon::reports {

// `sorted` must be ascending and not empty. For {10, 20, 30, 40} and 0.9 the position is 2.7, so
// the result lies 0.7 of the way from 30 to 40: 37.
double percentileOf(const QList<qint64> &sorted, double fraction)
{
    const double position = fraction * double(sorted.size() - 1);
    const auto below = qsizetype(std::floor(position));
    // At the last rank there is no next value, so both ends are the same one; a single duration is
    // its own median and 90th percentile.
    const auto above = std::min(below + 1, sorted.size() - 1);
    const double weight = position - double(below);
    return double(sorted.at(below)) + weight * double(sorted.at(above) - sorted.at(below));
}

// The list is taken by value, so sorting it leaves the caller's order alone.
Spread spreadOf(QList<qint64> seconds)
{
    Spread spread;
    spread.count = int(seconds.size());
    if (seconds.isEmpty())
        return spread;
    std::sort(seconds.begin(), seconds.end());
    spread.median = percentileOf(seconds, 0.5);
    spread.p90 = percentileOf(seconds, 0.9);
    return spread;
}

// `count` must be at least 1. Four durations and 0.5 give position 1.5: ranks 1 and 2 with weight
// 0.5.
RankPair ranksOf(qint64 count, double fraction)
{
    // The list form's arithmetic, so both give the same figure to the last bit.
    const double position = fraction * double(count - 1);
    RankPair pair;
    pair.below = qint64(std::floor(position));
    pair.above = std::min(pair.below + 1, count - 1);
    pair.weight = position - double(pair.below);
    return pair;
}

Spread spreadOf(const SpreadRanks &ranks)
{
    Spread spread;
    spread.count = int(ranks.count);
    if (ranks.count <= 0)
        return spread;
    const auto between = [](double weight, qint64 below, qint64 above) {
        return double(below) + weight * double(above - below);
    };
    // The weights are worked out again from `count`, so the four values must have been picked at
    // the ranks ranksOf() gives for that same count.
    spread.median = between(ranksOf(ranks.count, 0.5).weight, ranks.medianBelow, ranks.medianAbove);
    spread.p90 = between(ranksOf(ranks.count, 0.9).weight, ranks.p90Below, ranks.p90Above);
    return spread;
}

QString durationText(std::optional<double> seconds)
{
    if (!seconds)
        return QStringLiteral("-");
    // Rounding comes before the split, so 59.6 seconds is 00:01:00 and not 00:00:60. 273906
    // seconds gives "3 d 04:05:06".
    const auto total = qint64(std::llround(*seconds));
    const qint64 days = total / 86400;
    const qint64 rest = total % 86400;
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg(rest / 3600, 2, 10, QLatin1Char('0'))
                              .arg(rest % 3600 / 60, 2, 10, QLatin1Char('0'))
                              .arg(rest % 60, 2, 10, QLatin1Char('0'));
    return days > 0 ? QStringLiteral("%1 d %2").arg(days).arg(clock) : clock;
}

QString dimensionName(Dimension dimension)
{
    switch (dimension) {
    case Dimension::Status:
        return QStringLiteral("Case Status");
    case Dimension::Engineer:
        return QStringLiteral("HelpDesk");
    case Dimension::Department:
        return QStringLiteral("Department");
    case Dimension::CaseType:
        return QStringLiteral("Case Type");
    case Dimension::Level:
        return QStringLiteral("Case Level");
    case Dimension::Month:
        return QStringLiteral("Month");
    }
    return QString();
}

const QList<Dimension> &allDimensions()
{
    static const QList<Dimension> all = {Dimension::Status, Dimension::Engineer, Dimension::Department,
                                         Dimension::CaseType, Dimension::Level, Dimension::Month};
    return all;
}

QString keyText(const QVariant &value)
{
    // NULL and the empty string get the same text, so they fall under one key.
    const QString text = value.isNull() ? QString() : value.toString();
    return text.isEmpty() ? QStringLiteral("(none)") : text;
}

// Runs over the cells twice: first to collect the distinct keys, which QMap keeps sorted, then to
// add the counts once each key has its index.
CrossTab crossTabOf(const QList<std::tuple<QString, QString, qint64>> &cells, bool twoDimensions)
{
    QMap<QString, int> rowIndex, columnIndex;
    for (const auto &[row, column, count] : cells) {
        rowIndex.insert(row, 0);
        if (twoDimensions)
            columnIndex.insert(column, 0);
    }
    CrossTab table;
    table.rows = rowIndex.keys();
    table.columns = twoDimensions ? columnIndex.keys() : QStringList{QStringLiteral("Cases")};
    for (int i = 0; i < table.rows.size(); ++i)
        rowIndex[table.rows.at(i)] = i;
    for (int i = 0; i < table.columns.size(); ++i)
        columnIndex[table.columns.at(i)] = i;
    table.counts.fill(QList<qint64>(table.columns.size(), 0), table.rows.size());
    for (const auto &[row, column, count] : cells) {
        // Counts are added, not assigned, so triples with the same keys sum up: ("A", "x", 2) and
        // ("A", "x", 3) give 5. With one dimension the column key is ignored and all goes to
        // column 0.
        table.counts[rowIndex.value(row)][twoDimensions ? columnIndex.value(column) : 0] += count;
        table.total += count;
    }
    return table;
}

} // namespace quillon::reports
