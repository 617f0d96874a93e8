/*
 * Polls the database for new cases and handovers and returns those not reported before. The first
 * successful check stores the highest ids as a baseline; later ones read the rows above the
 * floors, skip ids already seen and then let advanceFloors raise the floors. Because the floors
 * lag behind, the same rows come back for several checks, and the seen sets are what stops them
 * from being told again.
 */
#include "alert_checker.h"

#include "case_history.h"

#include <QSqlQuery>

namespace quillon::alerts {

// Served by the primary key of Ticket and idx_history_engineer_after (engineerAfter, id).
const QString AlertChecker::kCheckStatement = QStringLiteral(
    "SELECT 0 AS kind, t.id, t.id AS caseId, t.employeeName, t.issueType, t.issueLevel, NULL AS action, "
    "NULL AS engineerBefore FROM Ticket t WHERE t.id > :caseFloor "
    "UNION ALL "
    "SELECT 1, h.id, h.caseId, h.actorName, NULL, NULL, h.action, h.engineerBefore "
    "FROM CaseHistory h WHERE h.engineerAfter = :me AND h.id > :historyFloor");

const QString AlertChecker::kBaselineStatement = QStringLiteral(
    "SELECT (SELECT COALESCE(MAX(id), 0) FROM Ticket), (SELECT COALESCE(MAX(id), 0) FROM CaseHistory)");

AlertChecker::AlertChecker(const QString &userName)
    : m_user(userName)
{
}

AlertChecker::Result AlertChecker::check(const QSqlDatabase &db, qint64 nowMs)
{
    Result result;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!m_started) {
        // m_started stays false on failure, so the next check tries the baseline again instead of
        // reporting old cases as new.
        if (!query.exec(kBaselineStatement) || !query.next()) {
            result.error = query.lastError();
            return result;
        }
        m_caseFloor = m_caseMax = query.value(0).toLongLong();
        m_historyFloor = m_historyMax = query.value(1).toLongLong();
        m_started = true;
        result.ok = true;
        return result;
    }

    if (!query.prepare(kCheckStatement)) {
        result.error = query.lastError();
        return result;
    }
    query.bindValue(QStringLiteral(":caseFloor"), m_caseFloor);
    query.bindValue(QStringLiteral(":historyFloor"), m_historyFloor);
    query.bindValue(QStringLiteral(":me"), m_user);
    if (!query.exec()) {
        result.error = query.lastError();
        return result;
    }
    while (query.next()) {
        const qint64 id = query.value(1).toLongLong();
        // Kind 0 is a case and 1 a history row. The two halves share columns by position: column 3
        // is the employee in the first and the actor in the second.
        if (query.value(0).toInt() == 0) {
            m_caseMax = qMax(m_caseMax, id);
            if (m_seenCases.contains(id))
                continue;
            m_seenCases.insert(id);
            CaseEvent event;
            event.caseId = id;
            event.employee = query.value(3).toString();
            event.type = query.value(4).toString();
            event.level = query.value(5).toString();
            result.events << event;
            continue;
        }
        // Raised before the filters below, so that rows which make no event still move the floor
        // on.
        m_historyMax = qMax(m_historyMax, id);
        if (m_seenHistory.contains(id))
            continue;
        m_seenHistory.insert(id);
        const QString action = query.value(6).toString();
        const QString actor = query.value(3).toString();
        // Taking a case oneself, or work on a case one already holds, is nobody's news.
        if (action != history::kTaken && action != history::kHandedOver)
            continue;
        if (actor.compare(m_user, Qt::CaseInsensitive) == 0
            || query.value(7).toString().compare(m_user, Qt::CaseInsensitive) == 0)
            continue;
        CaseEvent event;
        event.kind = CaseEvent::Kind::HandedOver;
        event.caseId = query.value(2).toLongLong();
        event.actor = actor;
        result.events << event;
    }
    advanceFloors(nowMs);
    result.ok = true;
    return result;
}

// Turns the highest ids of a past check into the floors. With checks at 0, 2000, 4000 and so on,
// the one at 18000 drops the mark of 0 and takes that of 2000, the newest at least 15000 old.
void AlertChecker::advanceFloors(qint64 nowMs)
{
    m_marks.push_back({nowMs, m_caseMax, m_historyMax});
    // The newest mark old enough to be settled becomes the floor; older marks are done with.
    while (m_marks.size() > 1 && m_marks.at(1).atMs <= nowMs - kSettleMs)
        m_marks.pop_front();
    const Mark &oldest = m_marks.front();
    // Until a mark has reached the settle time, the floors stay at the baseline.
    if (oldest.atMs > nowMs - kSettleMs)
        return;
    m_caseFloor = oldest.caseMax;
    m_historyFloor = oldest.historyMax;
    // The statement asks for ids above the floor, so these cannot come back; dropping them keeps
    // the sets from growing for as long as the console runs.
    m_seenCases.removeIf([this](qint64 id) { return id <= m_caseFloor; });
    m_seenHistory.removeIf([this](qint64 id) { return id <= m_historyFloor; });
}

} // namespace quillon::alerts
