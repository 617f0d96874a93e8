#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>

// What the reports show, as plain values; report_source.* fills them from the server.
namespace quillon::reports {

// Durations in seconds: how many, their median and 90th percentile (linear
// interpolation between ranks); none when there is nothing to measure.
struct Spread {
    int count = 0;
    std::optional<double> median, p90;
};
Spread spreadOf(QList<qint64> seconds);
double percentileOf(const QList<qint64> &sorted, double fraction);

// A spread needs only the values at four ranks of the sorted durations: the server picks
// them, so no distribution travels. Ranks count from 0; `above` is `below` + 1 but for the
// last rank.
struct SpreadRanks {
    qint64 count = 0;
    qint64 medianBelow = 0, medianAbove = 0, p90Below = 0, p90Above = 0;
};
Spread spreadOf(const SpreadRanks &ranks);
// The ranks a percentile of `count` durations lies between, and how far past the lower.
struct RankPair {
    qint64 below = 0, above = 0;
    double weight = 0;
};
RankPair ranksOf(qint64 count, double fraction);

// "3 d 04:05", "04:05:06", "-" for nothing.
QString durationText(std::optional<double> seconds);

struct PeriodSummary {
    qint64 created = 0, taken = 0, closed = 0, openAtEnd = 0, reopened = 0;
    Spread toFirstTake, toClose;
};

struct SeriesPoint {
    QString key, label;
    qint64 created = 0, closed = 0;
};

using Counts = QList<QPair<QString, qint64>>;

struct Breakdowns {
    Counts byType, byLevel, byDepartment;
};

struct EngineerRow {
    QString engineer;
    qint64 taken = 0, handedOverGiven = 0, handedOverReceived = 0, closed = 0, openNow = 0;
    Spread toClose;
    std::optional<qint64> oldestOpenAge;   // seconds
};

struct SupportReport {
    QList<EngineerRow> engineers;
    EngineerRow team;
};

enum class Dimension { Status, Engineer, Department, CaseType, Level, Month };
QString dimensionName(Dimension dimension);
const QList<Dimension> &allDimensions();

// Cases counted by one dimension (rows) or two (rows and columns).
struct CrossTab {
    QStringList rows, columns;          // columns is {"Cases"} for one dimension
    QList<QList<qint64>> counts;        // [row][column]
    qint64 total = 0;
};
// Builds the table from (row key, column key, count) triples, keys in text order.
CrossTab crossTabOf(const QList<std::tuple<QString, QString, qint64>> &cells, bool twoDimensions);

// A NULL or empty key shows as this in every report.
QString keyText(const QVariant &value);

} // namespace quillon::reports
