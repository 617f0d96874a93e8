/*
 * Reads the figures of the report pages from the database, for the whole team or for one engineer,
 * where an empty engineer name means the team. Statements are put together from the fragments
 * below, filled with QString::arg(), and go through run(), which checks for cancelling, opens the
 * connection and binds the values. Reads of the case history first call topUp(), which has the
 * server extend its kept days and notes how far they reach; rows() and spreads() then add the
 * slower views only where a period goes past that day. A failed read comes back as an empty
 * optional with its reason in m_error, while a period without cases gives zeros.
 */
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
// Goes by the engineer a case has now in Ticket, unlike the history fragments, which go by the
// engineer stored with each event. It starts with " and", so it can only follow a condition.
const QString kMineNow = QStringLiteral(" and itEngineer = :engineer");
// The team's cases created per day are the dashboard's kept counts (cases without a create
// time are in no period there either).
const QString kCreatedTeam = QStringLiteral("select coalesce(sum(cases), 0) from CaseCountByDayDepartment "
                                            "where createDay >= :start and createDay < :end");
// The grouping is already part of this text; kCreatedSeries leaves it out because kMineNow may
// have to come before it.
const QString kCreatedTeamSeries = QStringLiteral("select %1, sum(cases) from CaseCountByDayDepartment "
                                                  "where createDay >= :start and createDay < :end group by 1");
// Type, level and department in one pass over the period's cases, each value then named by
// one spelling of its group, as grouping by it alone would. `%1` the cases grouped by the three.
const QString kCreatedByTypeLevelDepartment = QStringLiteral(
    "select min(issueType) over (partition by issueType), min(issueLevel) over (partition by issueLevel), "
    "min(employeeDepartment) over (partition by employeeDepartment), cases from (%1) g");
// A period of whole months reads the dashboard's kept month counts (one row per spelling, the
// groups formed as on Ticket under its collation); any other the team's cases from the report
// index alone, or the engineer's by his own index.
const QString kCreatedGroups = QStringLiteral(
    "select issueType, issueLevel, employeeDepartment, count(*) as cases from Ticket %1"
    "where issueCreateTime >= :start and issueCreateTime < :end%2 group by 1, 2, 3");
// The three flags turn a stored spelling back into NULL, so a missing value stays apart from an
// empty one here as it does in Ticket. The bounds are compared with createMonth, so this fits only
// periods that begin and end on the first of a month.
const QString kKeptMonthGroups = QStringLiteral(
    "select if(typeIsNull, null, issueType collate utf8mb4_unicode_ci) as issueType, "
    "if(levelIsNull, null, issueLevel collate utf8mb4_unicode_ci) as issueLevel, "
    "if(departmentIsNull, null, employeeDepartment collate utf8mb4_unicode_ci) as employeeDepartment, "
    "sum(cases) as cases from CaseCountByMonthDepartment "
    "where createMonth >= :start and createMonth < :end and cases <> 0%1 group by 1, 2, 3");
// Rows whose engineer was NULL are left out, as the plain comparison on Ticket would leave them
// out.
const QString kKeptMonthMine = QStringLiteral(
    " and engineerIsNull = 0 and itEngineer collate utf8mb4_unicode_ci = :engineer");
// Stands between the table name and "where"; the trailing space keeps the two words apart when it
// is used, and leaving it out needs no other change.
const QString kReportIndex = QStringLiteral("force index (idx_ticket_created_report) ");
// "not (issueStatus <=> 'Closed')" spelled as ranges, so that the few open cases are read by
// the status index instead of every case.
const QString kNotClosed = QStringLiteral(
    "(issueStatus is null or issueStatus < 'Closed' or issueStatus > 'Closed')");
const QString kOpenNow = QStringLiteral("select count(*) from Ticket where ") + kNotClosed;
const QString kTopUp = QStringLiteral("call TopUpCaseReportDays()");

// History figures come from the kept finished days and, where the days reach past them,
// the history since (the views), read as one: `%1` the columns, `%2` the days.
const QString kKeptDays = QStringLiteral("(select %1 from CaseReportDay where kind = :kind and %2");
// Has the same columns and the same day test as the kept part, as a union needs. It is added
// before kRowsEnd closes the derived table and names it.
const QString kFreshDays = QStringLiteral(" union all select %1 from CaseReportDayFresh where kind = :kind and %2");
const QString kRowsEnd = QStringLiteral(") r");
const QString kFilledThrough = QStringLiteral("select filledThrough from CaseReportState");
const QString kInPeriod = QStringLiteral("day >= :start and day < :end");
const QString kBeforeEnd = QStringLiteral("day < :end");
// Has no upper bound. days() recognises this very text and then reads the views whatever the
// period is.
const QString kFromEnd = QStringLiteral("day >= :end");
// A case counts once in a period: at its first event of the kind there (of anyone's, or
// of each engineer's own) ...
const QString kFirstAny = QStringLiteral("(prevAnyDay is null or prevAnyDay < :start)");
// With a period from 2024-01-01 and closes on the 3rd and the 10th, the second row has the 3rd as
// its previous day, which is not before the start, so only the first row counts.
const QString kFirstOwn = QStringLiteral("(prevMineDay is null or prevMineDay < :start)");
// ... and its time to close is its longest close there.
const QString kLongestAny = kFirstAny + QStringLiteral(" and (nextAnyDay is null or nextAnyDay >= :end)");
// Both neighbours must lie outside the period: the previous day before its start and the next one
// on or after its end. That leaves one row of such a chain for any period.
const QString kLongestOwn = kFirstOwn + QStringLiteral(" and (nextMineDay is null or nextMineDay >= :end)");
const QString kWhere = QStringLiteral(" where ");
const QString kMine = QStringLiteral(" where engineer = :engineer");
const QString kFirstInPeriod = kWhere + kFirstAny;
const QString kMineFirstInPeriod = kMine + QStringLiteral(" and ") + kFirstOwn;
// Followed by the derived table from days(). The sum over no rows is NULL, which coalesce turns
// into 0.
const QString kEvents = QStringLiteral("select coalesce(sum(events), 0) from ");
// The durations' count and the values at the four ranks a spread needs, per group, picked
// by the server without sorting the period's durations: the kept month counts per bucket
// (whole months), the plain rows of the days outside them and the rows that count only in
// some periods (`%1` group, `%2` its month rows, `%3` plain column, `%4` the period's test
// and engineer, `%5` today's rows) give each bucket's events; counting them up names the
// bucket holding each rank and the rank within it; only those buckets' rows are then
// sorted, once per bucket (`%6` matches a row to its group, `%7` today's rows there, `%8`
// the index that holds them: the server would rather read the period's rows whole). The ranks are the ones
// ranksOf() names: (n - 1) div 2 and 9 (n - 1) div 10, and each one's next.
const QString kSpreads = QStringLiteral(
    "with h as (select grp, bucket, sum(events) as events from ("
    "select %1 as grp, bucket, events from CaseReportTimeMonth where kind = :kind and %2 "
    "and month >= :wholeStart and month < :wholeEnd "
    "union all select %1, bucket, events from CaseReportTime where kind = :kind and %3 = 1 "
    "and (day >= :start and day < :wholeStart or day >= :wholeEnd and day < :end)%4 "
    "union all select %1, bucket, events from CaseReportTime where kind = :kind and %3 = 0 "
    "and day >= :start and day < :end%4%5) x group by grp, bucket), "
    "c as (select grp, bucket, events, sum(events) over (partition by grp order by bucket rows unbounded preceding) "
    "as cum, sum(events) over (partition by grp) as n from h), "
    "t as (select grp, n, slot, bucket, at - (cum - events) as within from (select c.grp, c.n, c.bucket, c.events, "
    "c.cum, s.slot, case s.slot when 0 then (c.n - 1) div 2 when 1 then least((c.n - 1) div 2 + 1, c.n - 1) "
    "when 2 then (9 * (c.n - 1)) div 10 else least((9 * (c.n - 1)) div 10 + 1, c.n - 1) end as at from c "
    "join (select 0 as slot union all select 1 union all select 2 union all select 3) s) a "
    "where at >= cum - events and at < cum), "
    "b as (select grp, bucket, max(n) as n, max(if(slot = 0, within, null)) as w0, max(if(slot = 1, within, null)) as w1, "
    "max(if(slot = 2, within, null)) as w2, max(if(slot = 3, within, null)) as w3 from t group by grp, bucket), "
    "v as (select b.grp, b.bucket, b.n, b.w0, b.w1, b.w2, b.w3, d.seconds, d.events from b "
    "straight_join CaseReportTime d force index (%8) "
    "on d.kind = :kind and d.bucket = b.bucket%6 and d.day >= :start and d.day < :end%4%7), "
    "w as (select grp, n, w0, w1, w2, w3, seconds, "
    "sum(events) over (partition by grp, bucket order by seconds rows unbounded preceding) as cum from v) "
    "select grp, max(n), min(if(cum > w0, seconds, null)), min(if(cum > w1, seconds, null)), "
    "min(if(cum > w2, seconds, null)), min(if(cum > w3, seconds, null)) from w group by grp");
// A constant group puts all rows together, so the team's or a single engineer's spread comes back
// as one row, or as none when there are no durations.
const QString kWholeTeam = QStringLiteral("''");
const QString kFreshBuckets = QStringLiteral(
    " union all select %1, bucket, events from CaseReportTimeFresh where kind = :kind "
    "and day >= :start and day < :end%2");
const QString kFreshBucketRows = QStringLiteral(
    " union all select b.grp, b.bucket, b.n, b.w0, b.w1, b.w2, b.w3, f.seconds, f.events from b join CaseReportTimeFresh f "
    "on f.kind = :kind and f.bucket = b.bucket%1 and f.day >= :start and f.day < :end%2");
const QString kEventColumns = QStringLiteral("day, engineer, engineerBefore, prevAnyDay, prevMineDay, events");
const QString kHistoryStart = QStringLiteral("select min(actionTime) from CaseHistory");
const QString kDayKey = QStringLiteral("date_format(%1, '%Y-%m-%d')");
const QString kMonthKey = QStringLiteral("date_format(%1, '%Y-%m')");
const QString kCreatedSeries = QStringLiteral("select %1, count(*) from Ticket where issueCreateTime >= :start "
                                              "and issueCreateTime < :end");
// A bar counts a case once: the day's or the month's first close.
const QString kClosedSeries = QStringLiteral("select %1, sum(events) from %2 where (%3 is null or %3 < %4)");
// The first day of the event's month: for 2024-01-31 it takes off 30 days and gives 2024-01-01.
const QString kMonthStart = QStringLiteral("day - interval (dayofmonth(day) - 1) day");
const QString kGroupFirst = QStringLiteral(" group by 1");
const QString kEventsByEngineer = QStringLiteral("select %1, sum(events) from %2%3 group by %1");
// The age is that of the oldest open case in seconds, taken by the server's clock so that the
// console's clock plays no part.
const QString kOpenByEngineer = QStringLiteral(
    "select itEngineer, count(*), timestampdiff(second, min(issueCreateTime), now()) from Ticket "
    "where ") + kNotClosed + QStringLiteral(" group by itEngineer");
const QString kOpenTeam = QStringLiteral(
    "select count(*), timestampdiff(second, min(issueCreateTime), now()) from Ticket "
    "where ") + kNotClosed;
const QString kTeamNames = QStringLiteral("select userName from HelpDesk_Team");
const QString kServerNow = QStringLiteral("select date_format(now(), '%Y-%m-%d %H:%i:%s')");

// Works on its own copy, so one set of period values can serve several kinds in the same method.
QVariantMap ofKind(QVariantMap values, const QString &kind)
{
    values.insert(QStringLiteral(":kind"), kind);
    return values;
}

// Column names cannot be bound as values, so they are put into the statement as text. They come
// only from this fixed list.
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

// Both bounds are midnights and the queries test ">= :start and < :end", so an event at 00:00:00
// on the end day belongs to the next period.
QVariantMap periodValues(const Period &period)
{
    return {{QStringLiteral(":start"), periodStartText(period)}, {QStringLiteral(":end"), periodEndText(period)}};
}

// For the team no :engineer is set at all; the statements for that case must not name it.
QVariantMap withEngineer(QVariantMap values, const QString &engineer)
{
    if (!engineer.isEmpty())
        values.insert(QStringLiteral(":engineer"), engineer);
    return values;
}

// QMap iterates in key order, so the list is sorted by key and not by count.
Counts listed(const QMap<QString, qint64> &merged)
{
    Counts result;
    for (auto it = merged.cbegin(); it != merged.cend(); ++it)
        result.append({it.key(), it.value()});
    return result;
}

} // namespace

ReportSource::ReportSource(QSqlDatabase db) : m_db(std::move(db)) {}

// Every statement of this class passes through here. The cancel check comes before each statement,
// so a report made of several reads stops between two of them. On failure m_error holds the reason
// and the caller returns an empty result.
bool ReportSource::run(QSqlQuery &query, const QString &statement, const QVariantMap &values)
{
    // Has to be set before the statement is executed. Rows can then only be read onwards, which is
    // all the readers here do, and the client need not keep them for going back.
    query.setForwardOnly(true);
    if (isCancelled()) {
        m_error = QStringLiteral("The read was cancelled.");
        return false;
    }
    // The connection is opened by the first read that needs it, or again if it was closed since.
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
    // Values are matched to statements by plain text search, so no key may be the beginning of
    // another: a key ":endDay" would also match ":end".
    if (!query.exec()) {
        m_error = query.lastError().text();
        return false;
    }
    // Logs the statement with its values written in as quoted literals, ready to be run by hand.
    // Only statements that succeeded are logged, and the text is never what was executed.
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

// For statements with one figure. No result means the read failed or gave no row; a NULL figure
// reads as 0.
std::optional<qint64> ReportSource::scalar(const QString &statement, const QVariantMap &values)
{
    QSqlQuery query(m_db);
    if (!run(query, statement, values) || !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

// Expects the key in the first column and its count in the second. The server returns NULL and ''
// as two groups, so counts are added up: 3 cases under NULL and 2 under '' give one entry of 5.
std::optional<Counts> ReportSource::counts(const QString &statement, const QVariantMap &values)
{
    QSqlQuery query(m_db);
    if (!run(query, statement, values))
        return std::nullopt;
    QMap<QString, qint64> merged;   // NULL and '' are one key
    while (query.next())
        merged[keyText(query.value(0))] += query.value(1).toLongLong();
    return listed(merged);
}

// Read as text and parsed without a time zone, so it compares directly with a period's midnight,
// which is in the server's calendar too.
std::optional<QDateTime> ReportSource::serverNow()
{
    QSqlQuery query(m_db);
    if (!run(query, kServerNow, {}) || !query.next())
        return std::nullopt;
    return QDateTime::fromString(query.value(0).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Must run before the first days() or spreads() of a report, since they decide by m_filledThrough
// whether the views are needed.
void ReportSource::topUp()
{
    if (m_toppedUp)
        return;
    // Set before the call, so a failed top-up is not tried again by the later reads of this
    // source.
    m_toppedUp = true;
    // Only speed depends on it: without the days kept, the views read the history itself.
    QSqlQuery query(m_db);
    // A failure is only logged. m_filledThrough then stays as it was, and while it is invalid the
    // views are read along with the kept days.
    if (!run(query, kTopUp, {}))
        qWarning("The report days could not be topped up: %s", qPrintable(m_error));
    else if (run(query, kFilledThrough, {}) && query.next())
        m_filledThrough = query.value(0).toDate();
}

// Gives a derived table named r. `until` is the first day after the range, and an invalid date
// stands for a range without an end. With days filled through 2024-02-01, January (until
// 2024-02-01) reads the kept days alone; filled through 2024-01-31, it reads the views as well.
QString ReportSource::rows(const QString &kept, const QString &fresh, const QString &columns, const QString &range,
                           const QDate &until) const
{
    // Days only ever join the kept ones, so a period that ended before them needs no view.
    const bool reachesFresh = !until.isValid() || !m_filledThrough.isValid() || until > m_filledThrough;
    return kept.arg(columns, range) + (reachesFresh ? fresh.arg(columns, range) : QString()) + kRowsEnd;
}

QString ReportSource::days(const Period &period, const QString &range) const
{
    // The range after the period's end has no last day, so it passes an invalid date and the views
    // are included.
    return rows(kKeptDays, kFreshDays, kEventColumns, range, range == kFromEnd ? QDate() : period.end);
}

QString ReportSource::days(const Period &period) const
{
    return days(period, kInPeriod);
}

// Returns one spread per group that has durations; engineers without any are missing from the
// result. Whole months are taken from the month counts and the days around them from single rows,
// so the ranges must meet without overlap or some durations would count twice.
std::optional<QHash<QString, Spread>> ReportSource::spreads(const Period &period, const QString &kind, Whose whose,
                                                           const QString &engineer)
{
    // The whole months inside the period; none: the days at its ends are all of it.
    QDate wholeStart = period.first.day() == 1 ? period.first : QDate(period.first.year(), period.first.month(), 1).addMonths(1);
    // The week from 2024-01-29 to 2024-02-05 gives 2024-02-01 for both bounds, so it holds no
    // whole month. Both are then moved to the period's end, which makes the month range empty and
    // lets "day < :wholeStart" cover the full week.
    QDate wholeEnd(period.end.year(), period.end.month(), 1);
    if (wholeStart >= wholeEnd)
        wholeStart = wholeEnd = period.end;
    QVariantMap values = periodValues(period);
    // All three values beyond the period itself are named in kSpreads, so they are set even when
    // no whole month is inside.
    values.insert(QStringLiteral(":kind"), kind);
    values.insert(QStringLiteral(":wholeStart"), wholeStart.toString(Qt::ISODate));
    values.insert(QStringLiteral(":wholeEnd"), wholeEnd.toString(Qt::ISODate));
    if (whose == Whose::Engineer)
        values.insert(QStringLiteral(":engineer"), engineer);

    // The team's figures and the engineers' own use different month rows, plain columns and period
    // tests. These choices have to go together, since a case closed by two engineers counts for
    // each of them but once for the team.
    const bool team = whose == Whose::Team;
    const bool each = whose == Whose::EachEngineer;
    const QString group = each ? QStringLiteral("engineer") : kWholeTeam;
    const QString months = team ? QStringLiteral("team = 1 and engineer = ''")
                                : QStringLiteral("team = 0") + (each ? QString() : QStringLiteral(" and engineer = :engineer"));
    const QString plain = team ? QStringLiteral("anyPlain") : QStringLiteral("minePlain");
    // Starts with " and" because it is added behind a day range. The month rows carry no such
    // test; they are limited by `months` alone.
    const QString test = QStringLiteral(" and ") + (team ? kLongestAny : kLongestOwn)
                         + (whose == Whose::Engineer ? QStringLiteral(" and engineer = :engineer") : QString());
    // Days only ever join the kept ones, so a period that ended before them needs no view.
    const bool reachesFresh = !m_filledThrough.isValid() || period.end > m_filledThrough;
    // Only with a group per engineer must a row be matched to its group. A single engineer is
    // already picked out by `test`, and the team needs no match.
    const QString sameGroup = each ? QStringLiteral(" and d.engineer = b.grp") : QString();
    // All eight parts go in with one arg() call, which replaces them in a single pass. The
    // fragments for today's rows have markers of their own and are therefore filled before they
    // are passed in.
    const QString statement =
        kSpreads.arg(group, months, plain, test, reachesFresh ? kFreshBuckets.arg(group, test) : QString(), sameGroup,
                     reachesFresh ? kFreshBucketRows.arg(each ? QStringLiteral(" and f.engineer = b.grp") : QString(), test)
                                  : QString(),
                     team ? QStringLiteral("idx_report_time_bucket_rows") : QStringLiteral("idx_report_time_own_bucket_rows"));
    QSqlQuery query(m_db);
    if (!run(query, statement, values))
        return std::nullopt;
    QHash<QString, Spread> result;
    while (query.next()) {
        // The count comes first, then the values at the four ranks, counted from 0. For 10
        // durations these are ranks 4 and 5 and ranks 8 and 9; for a single one all four are rank
        // 0, as the statement limits each next rank to n - 1.
        const SpreadRanks ranks{query.value(1).toLongLong(), query.value(2).toLongLong(), query.value(3).toLongLong(),
                                query.value(4).toLongLong(), query.value(5).toLongLong()};
        result.insert(keyText(query.value(0)), spreadOf(ranks));
    }
    return result;
}

// An empty result means no durations in the period and gives a default Spread; only a failed read
// gives no value.
std::optional<Spread> ReportSource::spread(const Period &period, const QString &kind, const QString &engineer)
{
    const auto found = spreads(period, kind, engineer.isEmpty() ? Whose::Team : Whose::Engineer, engineer);
    if (!found)
        return std::nullopt;
    return found->isEmpty() ? Spread{} : found->cbegin().value();
}

// Works out a past count in one of two ways: adding up all changes before the period's end, or
// taking the cases open now and subtracting the changes since. With 12 open now and a net change
// of +3 since the end, 9 were open then.
std::optional<qint64> ReportSource::openAtEnd(const Period &period, const QString &engineer)
{
    const bool mine = !engineer.isEmpty();
    const QVariantMap values =
        withEngineer({{QStringLiteral(":end"), periodEndText(period)}, {QStringLiteral(":kind"), QStringLiteral("open")}},
                     engineer);
    // Sums the "open" events of the range. The engineer's condition goes outside the derived
    // table, so it covers kept and fresh days alike.
    const auto change = [&](const QString &range) {
        return scalar(kEvents + days(period, range) + (mine ? kMine : QString()), values);
    };

    bool fromStart = m_direction == Direction::FromStart;
    // Picks the way that has less history to add up, which needs the date of the first event and
    // the server's time.
    if (m_direction == Direction::Nearer) {
        QSqlQuery query(m_db);
        if (!run(query, kHistoryStart, {}) || !query.next())
            return std::nullopt;
        const auto now = serverNow();
        if (!now)
            return std::nullopt;
        const QDateTime start = query.value(0).toDateTime();
        const QDateTime end(period.end, QTime(0, 0));
        // With history from 2020-01-01, an end of 2021-01-01 and now 2024-01-01, one year is
        // shorter than three, so it counts from the start. Without history the start is invalid,
        // and for a period still running the time since its end is negative, so it counts back
        // from now when the history began before that end.
        fromStart = start.isValid() && start.secsTo(end) < end.secsTo(*now);
    }
    if (fromStart)
        return change(kBeforeEnd);

    const auto now = scalar(kOpenNow + (mine ? kMineNow : QString()), values);
    const auto since = change(kFromEnd);
    if (!now || !since)
        return std::nullopt;
    return *now - *since;
}

// Gathers the figures with separate reads and returns them only if all succeeded, so a summary is
// never partly filled.
std::optional<PeriodSummary> ReportSource::summary(const Period &period, const QString &engineer)
{
    topUp();
    const bool mine = !engineer.isEmpty();
    const QVariantMap values = withEngineer(periodValues(period), engineer);
    // Counts a case once in the period even if it was taken, closed or reopened several times
    // there.
    const QString first = mine ? kMineFirstInPeriod : kFirstInPeriod;
    PeriodSummary s;
    const auto created = scalar(mine ? kCreated + kMineNow : kCreatedTeam, values);
    const auto taken = scalar(kEvents + days(period) + first, ofKind(values, QStringLiteral("taken")));
    const auto closed = scalar(kEvents + days(period) + first, ofKind(values, QStringLiteral("closed")));
    const auto reopened = scalar(kEvents + days(period) + first, ofKind(values, QStringLiteral("reopened")));
    const auto open = openAtEnd(period, engineer);
    // The durations have kinds of their own, "first take" and "close", which differ from the event
    // kinds "taken" and "closed" used above.
    const auto toFirstTake = spread(period, QStringLiteral("first take"), engineer);
    const auto toClose = spread(period, QStringLiteral("close"), engineer);
    if (!created || !taken || !closed || !reopened || !open || !toFirstTake || !toClose)
        return std::nullopt;
    s.created = *created;
    s.taken = *taken;
    s.closed = *closed;
    s.reopened = *reopened;
    s.openAtEnd = *open;
    s.toFirstTake = *toFirstTake;
    s.toClose = *toClose;
    return s;
}

// Reads created and closed cases per day, or per month for a year, and fits both to the period's
// buckets.
std::optional<QList<SeriesPoint>> ReportSource::series(const Period &period, const QString &engineer)
{
    topUp();
    const bool mine = !engineer.isEmpty();
    const bool months = bucketsAreMonths(period.kind);
    // The created and the closed counts share this format, and it has to give the same keys as
    // periodBuckets().
    const QString &key = months ? kMonthKey : kDayKey;
    const QVariantMap values = withEngineer(periodValues(period), engineer);
    const auto created = counts(mine ? kCreatedSeries.arg(key.arg(QStringLiteral("issueCreateTime"))) + kMineNow
                                           + kGroupFirst
                                     : kCreatedTeamSeries.arg(key.arg(QStringLiteral("createDay"))),
                                values);
    // In a year, a case closed on 5 January, 20 January and 2 March counts once in January and
    // once in March. The bars can therefore add up to more than the closed figure of summary(),
    // which counts that case once.
    const QString closedStatement =
        kClosedSeries.arg(key.arg(QStringLiteral("day")), days(period),
                          mine ? QStringLiteral("prevMineDay") : QStringLiteral("prevAnyDay"),
                          months ? kMonthStart : QStringLiteral("day"))
        + (mine ? QStringLiteral(" and engineer = :engineer") : QString()) + kGroupFirst;
    const auto closed = counts(closedStatement, ofKind(values, QStringLiteral("closed")));
    if (!created || !closed)
        return std::nullopt;
    const QHash<QString, qint64> createdBy(created->cbegin(), created->cend());
    const QHash<QString, qint64> closedBy(closed->cbegin(), closed->cend());
    QList<SeriesPoint> points;
    // Going by the buckets keeps their order and gives 0 for a day or month the server returned no
    // row for.
    for (const Bucket &bucket : periodBuckets(period))
        points.append({bucket.key, bucket.label, createdBy.value(bucket.key), closedBy.value(bucket.key)});
    return points;
}

// Reads no history days and so needs no topUp(): the figures come from the kept month counts or
// from Ticket.
std::optional<Breakdowns> ReportSource::breakdowns(const Period &period, const QString &engineer)
{
    const bool mine = !engineer.isEmpty();
    // True for months and years. A week starting on the 1st ends on the 8th and so fails the
    // second test.
    const bool wholeMonths = period.first.day() == 1 && period.end.day() == 1;
    const QString groups = wholeMonths ? kKeptMonthGroups.arg(mine ? kKeptMonthMine : QString())
                                       : kCreatedGroups.arg(mine ? QString() : kReportIndex, mine ? kMineNow : QString());
    QSqlQuery query(m_db);
    if (!run(query, kCreatedByTypeLevelDepartment.arg(groups), withEngineer(periodValues(period), engineer)))
        return std::nullopt;
    // Each row is one combination of type, level and department. A row of 4 cases adds 4 to each
    // of the three maps, so their totals agree.
    QMap<QString, qint64> types, levels, departments;   // NULL and '' are one key
    while (query.next()) {
        const qint64 cases = query.value(3).toLongLong();
        types[keyText(query.value(0))] += cases;
        levels[keyText(query.value(1))] += cases;
        departments[keyText(query.value(2))] += cases;
    }
    return Breakdowns{listed(types), listed(levels), listed(departments)};
}

// Builds one row per engineer from several reads, merged by name, and then a team row that has its
// own reads.
std::optional<SupportReport> ReportSource::support(const Period &period)
{
    topUp();
    const QVariantMap values = periodValues(period);
    // A row comes into being the first time its name is used, so each step that writes to it also
    // sets the name.
    QMap<QString, EngineerRow> rows;
    {
        // The team's names go in first, so members without any case in the period still get a row.
        // Engineers found only in the history or on open cases are added by the later steps.
        QSqlQuery query(m_db);
        if (!run(query, kTeamNames, {}))
            return std::nullopt;
        while (query.next())
            rows[keyText(query.value(0))].engineer = keyText(query.value(0));
    }
    // Each engineer's own cases count once: the first event to him in the period.
    const QString perEngineer = kWhere + kFirstOwn;
    // Runs one count per engineer and stores it in the given field. `column` decides whose event
    // it is: the engineer who has the case after it or the one before.
    const auto addEvents = [&](const QString &column, const QString &where, const QString &kind,
                               qint64 EngineerRow::*field) {
        const auto found = counts(kEventsByEngineer.arg(column, days(period), where), ofKind(values, kind));
        if (!found)
            return false;
        for (const auto &[name, count] : *found) {
            rows[name].engineer = name;
            rows[name].*field = count;
        }
        return true;
    };
    const QString engineer = QStringLiteral("engineer"), giver = QStringLiteral("engineerBefore");
    const QString handedOver = QStringLiteral("handed over");
    // Handovers are read without the first-in-period test, so a case handed over twice counts
    // twice. The chain stops at the first read that fails.
    if (!addEvents(engineer, perEngineer, QStringLiteral("taken"), &EngineerRow::taken)
        || !addEvents(giver, QString(), handedOver, &EngineerRow::handedOverGiven)
        || !addEvents(engineer, QString(), handedOver, &EngineerRow::handedOverReceived)
        || !addEvents(engineer, perEngineer, QStringLiteral("closed"), &EngineerRow::closed))
        return std::nullopt;

    // One statement gives the spreads of all engineers, instead of one statement for each name.
    const auto closeTimes = spreads(period, QStringLiteral("close"), Whose::EachEngineer);
    if (!closeTimes)
        return std::nullopt;
    for (auto it = closeTimes->cbegin(); it != closeTimes->cend(); ++it) {
        rows[it.key()].engineer = it.key();
        rows[it.key()].toClose = it.value();
    }

    // Used for the open cases per engineer and again for the team's; the first result is read to
    // its end before the second starts.
    QSqlQuery query(m_db);

    if (!run(query, kOpenByEngineer, {}))
        return std::nullopt;
    QMap<QString, QPair<qint64, qint64>> open;   // NULL and '' merge as in counts()
    while (query.next()) {
        auto &entry = open[keyText(query.value(0))];
        const qint64 age = query.value(2).toLongLong();
        // Has to come before the count is added, since a count of 0 marks a new entry. If NULL has
        // 2 cases aged 500 and '' has 1 aged 900, the entry ends as 3 cases and 900.
        entry.second = entry.first == 0 ? age : std::max(entry.second, age);
        entry.first += query.value(1).toLongLong();
    }
    for (auto it = open.cbegin(); it != open.cend(); ++it) {
        rows[it.key()].engineer = it.key();
        rows[it.key()].openNow = it.value().first;
        rows[it.key()].oldestOpenAge = it.value().second;
    }

    SupportReport report;
    // Values come in the order of the map's keys, so the engineers are sorted by name.
    report.engineers = rows.values();
    EngineerRow &team = report.team;
    team.engineer = QStringLiteral("Team");
    // The team's figures are not the sum of the rows: a case closed by two engineers is in both
    // rows but counts once here.
    const auto teamTaken = scalar(kEvents + days(period) + kFirstInPeriod, ofKind(values, QStringLiteral("taken")));
    const auto teamClosed = scalar(kEvents + days(period) + kFirstInPeriod, ofKind(values, QStringLiteral("closed")));
    const auto handovers = scalar(kEvents + days(period), ofKind(values, handedOver));
    const auto toClose = spread(period, QStringLiteral("close"), QString());
    // The open cases are read last, and only if the other figures are there; next() then places
    // the query on the one row used below.
    if (!teamTaken || !teamClosed || !handovers || !toClose || !run(query, kOpenTeam, {}) || !query.next())
        return std::nullopt;
    team.taken = *teamTaken;
    team.closed = *teamClosed;
    // Each handover is given by one side and received by the other, so the team has one number for
    // both.
    team.handedOverGiven = team.handedOverReceived = *handovers;
    team.openNow = query.value(0).toLongLong();
    // With no open case the minimum is NULL, and the age keeps its default instead of being set.
    if (!query.value(1).isNull())
        team.oldestOpenAge = query.value(1).toLongLong();
    team.toClose = *toClose;
    return report;
}

// Counts the period's created cases by one dimension, or by two when `columns` is given.
std::optional<CrossTab> ReportSource::statistics(const Period &period, Dimension rows,
                                                 std::optional<Dimension> columns)
{
    // Without a second dimension a constant column takes its place, so the statement and the
    // reading of its three columns stay the same.
    const QString second = columns ? dimensionColumn(*columns) : QStringLiteral("''");
    // Every dimension but the status is in the report index: a long period is read from it alone.
    const bool indexed = rows != Dimension::Status && columns != Dimension::Status;
    // An absent `columns` also differs from Status, so a table with rows alone uses the index
    // unless its rows are the status.
    const QString statement = QStringLiteral("select %1, %2, count(*) from Ticket %3where issueCreateTime >= :start "
                                             "and issueCreateTime < :end group by 1, 2")
                                  .arg(dimensionColumn(rows), second,
                                       indexed ? kReportIndex : QString());
    QSqlQuery query(m_db);
    if (!run(query, statement, periodValues(period)))
        return std::nullopt;
    QList<std::tuple<QString, QString, qint64>> cells;
    while (query.next())
        cells.append({keyText(query.value(0)), keyText(query.value(1)), query.value(2).toLongLong()});
    // The second argument tells whether the middle key is a real column or only the constant.
    return crossTabOf(cells, columns.has_value());
}

} // namespace quillon::reports
