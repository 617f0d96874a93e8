#include "report_source.h"

#include <QHash>
#include <QMap>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QVariant>

namespace quillon::reports {

namespace {

// Fixed fragments only: every value is bound.
const QString kCreated = QStringLiteral("select count(*) from Ticket where issueCreateTime >= :start "
                                        "and issueCreateTime < :end");
const QString kMineNow = QStringLiteral(" and itEngineer = :engineer");
const QString kMineAfter = QStringLiteral(" and engineerAfter = :engineer");
const QString kEvents = QStringLiteral("select count(distinct caseId) from CaseHistory where action = :action "
                                       "and actionTime >= :start and actionTime < :end");
const QString kReopened = QStringLiteral("select count(distinct caseId) from CaseHistory where actionTime >= :start "
                                         "and actionTime < :end and statusBefore = 'Closed' "
                                         "and not (statusAfter <=> 'Closed')");
const QString kOpenNow = QStringLiteral("select count(*) from Ticket where not (issueStatus <=> 'Closed')");
// How many more cases were open after the events than before them.
const QString kOpenChangeTeam = QStringLiteral(
    "select coalesce(sum((not (statusAfter <=> 'Closed')) - (action <> 'created' and not (statusBefore <=> 'Closed'))), 0) "
    "from CaseHistory where ");
const QString kOpenChangeMine = QStringLiteral(
    "select coalesce(sum((not (statusAfter <=> 'Closed') and engineerAfter <=> :engineer) - "
    "(action <> 'created' and not (statusBefore <=> 'Closed') and engineerBefore <=> :engineer)), 0) "
    "from CaseHistory where ");
const QString kBeforeEnd = QStringLiteral("actionTime < :end");
const QString kFromEnd = QStringLiteral("actionTime >= :end");
const QString kHistoryStart = QStringLiteral("select min(actionTime) from CaseHistory");
const QString kFirstTakes = QStringLiteral(
    "select greatest(timestampdiff(second, h.caseCreated, h.actionTime), 0) from CaseHistory h "
    "where h.action = 'taken' and h.actionTime >= :start and h.actionTime < :end and h.firstOfAction = 1");
const QString kMineHistory = QStringLiteral(" and h.engineerAfter = :engineer");
// Per case and engineer, the last close in the period.
const QString kCloses = QStringLiteral(
    "select h.engineerAfter, max(greatest(timestampdiff(second, h.caseCreated, h.actionTime), 0)) "
    "from CaseHistory h where h.action = 'closed' and h.actionTime >= :start and h.actionTime < :end");
const QString kClosesGroup = QStringLiteral(" group by h.caseId, h.engineerAfter");
const QString kClosesTeam = QStringLiteral(
    "select max(greatest(timestampdiff(second, h.caseCreated, h.actionTime), 0)) "
    "from CaseHistory h where h.action = 'closed' and h.actionTime >= :start and h.actionTime < :end");
const QString kClosesTeamGroup = QStringLiteral(" group by h.caseId");
const QString kDayKey = QStringLiteral("date_format(%1, '%Y-%m-%d')");
const QString kMonthKey = QStringLiteral("date_format(%1, '%Y-%m')");
const QString kCreatedSeries = QStringLiteral("select %1, count(*) from Ticket where issueCreateTime >= :start "
                                              "and issueCreateTime < :end");
const QString kClosedSeries = QStringLiteral("select %1, count(distinct caseId) from CaseHistory "
                                             "where action = 'closed' and actionTime >= :start and actionTime < :end");
const QString kGroupFirst = QStringLiteral(" group by 1");
const QString kCreatedBy = QStringLiteral("select %1, count(*) from Ticket where issueCreateTime >= :start "
                                          "and issueCreateTime < :end");
const QString kEventsByEngineer = QStringLiteral("select %1, count(%2) from CaseHistory where action = :action "
                                                 "and actionTime >= :start and actionTime < :end group by %1");
const QString kOpenByEngineer = QStringLiteral(
    "select itEngineer, count(*), timestampdiff(second, min(issueCreateTime), now()) from Ticket "
    "where not (issueStatus <=> 'Closed') group by itEngineer");
const QString kOpenTeam = QStringLiteral(
    "select count(*), timestampdiff(second, min(issueCreateTime), now()) from Ticket "
    "where not (issueStatus <=> 'Closed')");
const QString kHandedOver = QStringLiteral("select count(*) from CaseHistory where action = 'handed over' "
                                           "and actionTime >= :start and actionTime < :end");
const QString kTeamNames = QStringLiteral("select userName from HelpDesk_Team");
const QString kServerNow = QStringLiteral("select date_format(now(), '%Y-%m-%d %H:%i:%s')");

QString dimensionColumn(Dimension dimension)
{
    switch (dimension) {
    case Dimension::Status:
        return QStringLiteral("issueStatus");
    case Dimension::Engineer:
        return QStringLiteral("itEngineer");
    case Dimension::Department:
        return QStringLiteral("employeeDepartment");
    case Dimension::CaseType:
        return QStringLiteral("issueType");
    case Dimension::Level:
        return QStringLiteral("issueLevel");
    case Dimension::Month:
        return kMonthKey.arg(QStringLiteral("issueCreateTime"));
    }
    return QString();
}

QVariantMap periodValues(const Period &period)
{
    return {{QStringLiteral(":start"), periodStartText(period)}, {QStringLiteral(":end"), periodEndText(period)}};
}

QVariantMap withEngineer(QVariantMap values, const QString &engineer)
{
    if (!engineer.isEmpty())
        values.insert(QStringLiteral(":engineer"), engineer);
    return values;
}

} // namespace

ReportSource::ReportSource(QSqlDatabase db) : m_db(std::move(db)) {}

bool ReportSource::run(QSqlQuery &query, const QString &statement, const QVariantMap &values)
{
    query.setForwardOnly(true);
    if (!m_db.isOpen() && !m_db.open()) {
        m_error = m_db.lastError().text();
        return false;
    }
    if (!query.prepare(statement)) {
        m_error = query.lastError().text();
        return false;
    }
    // One value set serves several statements; each binds what it names.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (statement.contains(it.key()))
            query.bindValue(it.key(), it.value());
    if (!query.exec()) {
        m_error = query.lastError().text();
        return false;
    }
    if (m_log) {
        QString literal = statement;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            QSqlField field{QString(), QMetaType(QMetaType::QString)};
            field.setValue(it.value());
            literal.replace(it.key(), m_db.driver()->formatValue(field));
        }
        m_log->append(literal);
    }
    return true;
}

std::optional<qint64> ReportSource::scalar(const QString &statement, const QVariantMap &values)
{
    QSqlQuery query(m_db);
    if (!run(query, statement, values) || !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

std::optional<Counts> ReportSource::counts(const QString &statement, const QVariantMap &values)
{
    QSqlQuery query(m_db);
    if (!run(query, statement, values))
        return std::nullopt;
    QMap<QString, qint64> merged;   // NULL and '' are one key
    while (query.next())
        merged[keyText(query.value(0))] += query.value(1).toLongLong();
    Counts result;
    for (auto it = merged.cbegin(); it != merged.cend(); ++it)
        result.append({it.key(), it.value()});
    return result;
}

std::optional<QDateTime> ReportSource::serverNow()
{
    QSqlQuery query(m_db);
    if (!run(query, kServerNow, {}) || !query.next())
        return std::nullopt;
    return QDateTime::fromString(query.value(0).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::optional<qint64> ReportSource::openAtEnd(const Period &period, const QString &engineer)
{
    const bool mine = !engineer.isEmpty();
    const QVariantMap values = withEngineer({{QStringLiteral(":end"), periodEndText(period)}}, engineer);
    const QString change = mine ? kOpenChangeMine : kOpenChangeTeam;

    bool fromStart = m_direction == Direction::FromStart;
    if (m_direction == Direction::Nearer) {
        QSqlQuery query(m_db);
        if (!run(query, kHistoryStart, {}) || !query.next())
            return std::nullopt;
        const auto now = serverNow();
        if (!now)
            return std::nullopt;
        const QDateTime start = query.value(0).toDateTime();
        const QDateTime end(period.end, QTime(0, 0));
        fromStart = start.isValid() && start.secsTo(end) < end.secsTo(*now);
    }
    if (fromStart)
        return scalar(change + kBeforeEnd, values);

    const auto now = scalar(kOpenNow + (mine ? kMineNow : QString()), values);
    const auto since = scalar(change + kFromEnd, values);
    if (!now || !since)
        return std::nullopt;
    return *now - *since;
}

std::optional<PeriodSummary> ReportSource::summary(const Period &period, const QString &engineer)
{
    const bool mine = !engineer.isEmpty();
    const QVariantMap values = withEngineer(periodValues(period), engineer);
    PeriodSummary s;
    QVariantMap taken = values, closed = values;
    taken.insert(QStringLiteral(":action"), QStringLiteral("taken"));
    closed.insert(QStringLiteral(":action"), QStringLiteral("closed"));
    const auto created = scalar(kCreated + (mine ? kMineNow : QString()), values);
    const auto takenCount = scalar(kEvents + (mine ? kMineAfter : QString()), taken);
    const auto closedCount = scalar(kEvents + (mine ? kMineAfter : QString()), closed);
    const auto reopened = scalar(kReopened + (mine ? kMineAfter : QString()), values);
    const auto open = openAtEnd(period, engineer);
    if (!created || !takenCount || !closedCount || !reopened || !open)
        return std::nullopt;
    s.created = *created;
    s.taken = *takenCount;
    s.closed = *closedCount;
    s.reopened = *reopened;
    s.openAtEnd = *open;

    QList<qint64> durations;
    QSqlQuery query(m_db);
    if (!run(query, kFirstTakes + (mine ? kMineHistory : QString()), values))
        return std::nullopt;
    while (query.next())
        durations << query.value(0).toLongLong();
    s.toFirstTake = spreadOf(durations);

    durations.clear();
    if (!run(query, mine ? kClosesTeam + kMineHistory + kClosesTeamGroup : kClosesTeam + kClosesTeamGroup, values))
        return std::nullopt;
    while (query.next())
        durations << query.value(0).toLongLong();
    s.toClose = spreadOf(durations);
    return s;
}

std::optional<QList<SeriesPoint>> ReportSource::series(const Period &period, const QString &engineer)
{
    const bool mine = !engineer.isEmpty();
    const QString &key = bucketsAreMonths(period.kind) ? kMonthKey : kDayKey;
    const QVariantMap values = withEngineer(periodValues(period), engineer);
    const auto created = counts(kCreatedSeries.arg(key.arg(QStringLiteral("issueCreateTime")))
                                    + (mine ? kMineNow : QString()) + kGroupFirst,
                                values);
    const auto closed = counts(kClosedSeries.arg(key.arg(QStringLiteral("actionTime")))
                                   + (mine ? kMineAfter : QString()) + kGroupFirst,
                               values);
    if (!created || !closed)
        return std::nullopt;
    const QHash<QString, qint64> createdBy(created->cbegin(), created->cend());
    const QHash<QString, qint64> closedBy(closed->cbegin(), closed->cend());
    QList<SeriesPoint> points;
    for (const Bucket &bucket : periodBuckets(period))
        points.append({bucket.key, bucket.label, createdBy.value(bucket.key), closedBy.value(bucket.key)});
    return points;
}

std::optional<Breakdowns> ReportSource::breakdowns(const Period &period, const QString &engineer)
{
    const QString mine = engineer.isEmpty() ? QString() : kMineNow;
    const QVariantMap values = withEngineer(periodValues(period), engineer);
    const auto by = [&](Dimension d) {
        return counts(kCreatedBy.arg(dimensionColumn(d)) + mine + kGroupFirst, values);
    };
    const auto type = by(Dimension::CaseType);
    const auto level = by(Dimension::Level);
    const auto department = by(Dimension::Department);
    if (!type || !level || !department)
        return std::nullopt;
    return Breakdowns{*type, *level, *department};
}

std::optional<SupportReport> ReportSource::support(const Period &period)
{
    const QVariantMap values = periodValues(period);
    QMap<QString, EngineerRow> rows;
    {
        QSqlQuery query(m_db);
        if (!run(query, kTeamNames, {}))
            return std::nullopt;
        while (query.next())
            rows[keyText(query.value(0))].engineer = keyText(query.value(0));
    }
    const auto addEvents = [&](const QString &column, const QString &counted, const QString &action,
                               qint64 EngineerRow::*field) {
        QVariantMap v = values;
        v.insert(QStringLiteral(":action"), action);
        const auto found = counts(kEventsByEngineer.arg(column, counted), v);
        if (!found)
            return false;
        for (const auto &[name, count] : *found) {
            rows[name].engineer = name;
            rows[name].*field = count;
        }
        return true;
    };
    const QString distinctCases = QStringLiteral("distinct caseId"), events = QStringLiteral("*");
    if (!addEvents(QStringLiteral("engineerAfter"), distinctCases, QStringLiteral("taken"), &EngineerRow::taken)
        || !addEvents(QStringLiteral("engineerBefore"), events, QStringLiteral("handed over"),
                      &EngineerRow::handedOverGiven)
        || !addEvents(QStringLiteral("engineerAfter"), events, QStringLiteral("handed over"),
                      &EngineerRow::handedOverReceived)
        || !addEvents(QStringLiteral("engineerAfter"), distinctCases, QStringLiteral("closed"),
                      &EngineerRow::closed))
        return std::nullopt;

    QHash<QString, QList<qint64>> closeTimes;
    QSqlQuery query(m_db);
    if (!run(query, kCloses + kClosesGroup, values))
        return std::nullopt;
    while (query.next())
        closeTimes[keyText(query.value(0))] << query.value(1).toLongLong();
    for (auto it = closeTimes.cbegin(); it != closeTimes.cend(); ++it) {
        rows[it.key()].engineer = it.key();
        rows[it.key()].toClose = spreadOf(it.value());
    }

    if (!run(query, kOpenByEngineer, {}))
        return std::nullopt;
    QMap<QString, QPair<qint64, qint64>> open;   // NULL and '' merge as in counts()
    while (query.next()) {
        auto &entry = open[keyText(query.value(0))];
        const qint64 age = query.value(2).toLongLong();
        entry.second = entry.first == 0 ? age : std::max(entry.second, age);
        entry.first += query.value(1).toLongLong();
    }
    for (auto it = open.cbegin(); it != open.cend(); ++it) {
        rows[it.key()].engineer = it.key();
        rows[it.key()].openNow = it.value().first;
        rows[it.key()].oldestOpenAge = it.value().second;
    }

    SupportReport report;
    report.engineers = rows.values();
    EngineerRow &team = report.team;
    team.engineer = QStringLiteral("Team");
    QVariantMap taken = values, closed = values;
    taken.insert(QStringLiteral(":action"), QStringLiteral("taken"));
    closed.insert(QStringLiteral(":action"), QStringLiteral("closed"));
    const auto teamTaken = scalar(kEvents, taken);
    const auto teamClosed = scalar(kEvents, closed);
    const auto handovers = scalar(kHandedOver, values);
    if (!teamTaken || !teamClosed || !handovers || !run(query, kOpenTeam, {}) || !query.next())
        return std::nullopt;
    team.taken = *teamTaken;
    team.closed = *teamClosed;
    team.handedOverGiven = team.handedOverReceived = *handovers;
    team.openNow = query.value(0).toLongLong();
    if (!query.value(1).isNull())
        team.oldestOpenAge = query.value(1).toLongLong();
    QList<qint64> durations;
    if (!run(query, kClosesTeam + kClosesTeamGroup, values))
        return std::nullopt;
    while (query.next())
        durations << query.value(0).toLongLong();
    team.toClose = spreadOf(durations);
    return report;
}

std::optional<CrossTab> ReportSource::statistics(const Period &period, Dimension rows,
                                                 std::optional<Dimension> columns)
{
    const QString second = columns ? dimensionColumn(*columns) : QStringLiteral("''");
    const QString statement = QStringLiteral("select %1, %2, count(*) from Ticket where issueCreateTime >= :start "
                                             "and issueCreateTime < :end group by 1, 2")
                                  .arg(dimensionColumn(rows), second);
    QSqlQuery query(m_db);
    if (!run(query, statement, periodValues(period)))
        return std::nullopt;
    QList<std::tuple<QString, QString, qint64>> cells;
    while (query.next())
        cells.append({keyText(query.value(0)), keyText(query.value(1)), query.value(2).toLongLong()});
    return crossTabOf(cells, columns.has_value());
}

} // namespace quillon::reports
