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

// Served by idx_ticket_engineer_warn (itEngineer, dueWarnTime) and idx_ticket_due (dueTime).
const QString AlertChecker::kDueStatement = QStringLiteral(
    "SELECT 2 AS kind, t.id, DATE_FORMAT(t.dueTime, '%Y-%m-%d %H:%i') FROM Ticket t "
    "WHERE t.itEngineer = :me AND t.dueWarnTime > :since AND t.dueWarnTime <= :until AND t.dueTime IS NOT NULL "
    "UNION ALL "
    "SELECT 3, t.id, DATE_FORMAT(t.dueTime, '%Y-%m-%d %H:%i') FROM Ticket t "
    "WHERE :manager = 1 AND t.dueTime > :since2 AND t.dueTime <= :until2");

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
        if (!query.exec(kBaselineStatement) || !query.next()) {
            result.error = query.lastError();
            return result;
        }
        m_caseFloor = m_caseMax = query.value(0).toLongLong();
        m_historyFloor = m_historyMax = query.value(1).toLongLong();
        QSqlQuery start(db);
        start.prepare(QStringLiteral("SELECT DATE_FORMAT(NOW(), '%Y-%m-%d %H:%i:%s'), "
                                     "EXISTS (SELECT 1 FROM HelpDesk_Team WHERE userName = :me AND roleTitle = 'Manager')"));
        start.bindValue(QStringLiteral(":me"), m_user);
        if (!start.exec() || !start.next()) {
            result.error = start.lastError();
            return result;
        }
        m_dueSince = start.value(0).toString();
        m_manager = start.value(1).toBool();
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
    if (!checkDue(db, &result))
        return result;
    advanceFloors(nowMs);
    result.ok = true;
    return result;
}

bool AlertChecker::checkDue(const QSqlDatabase &db, Result *result)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT DATE_FORMAT(NOW(), '%Y-%m-%d %H:%i:%s')")) || !query.next()) {
        result->error = query.lastError();
        return false;
    }
    const QString until = query.value(0).toString();
    if (!query.prepare(kDueStatement)) {
        result->error = query.lastError();
        return false;
    }
    query.bindValue(QStringLiteral(":me"), m_user);
    query.bindValue(QStringLiteral(":manager"), m_manager ? 1 : 0);
    query.bindValue(QStringLiteral(":since"), m_dueSince);
    query.bindValue(QStringLiteral(":until"), until);
    query.bindValue(QStringLiteral(":since2"), m_dueSince);
    query.bindValue(QStringLiteral(":until2"), until);
    if (!query.exec()) {
        result->error = query.lastError();
        return false;
    }
    while (query.next()) {
        CaseEvent event;
        event.kind = query.value(0).toInt() == 3 ? CaseEvent::Kind::Breached : CaseEvent::Kind::DueSoon;
        event.caseId = query.value(1).toLongLong();
        event.due = query.value(2).toString();
        // A due time moved by a later write is a new promise, told again when it comes.
        const QString key = QStringLiteral("%1 %2 %3").arg(query.value(0).toInt()).arg(event.caseId).arg(event.due);
        if (m_toldDue.contains(key))
            continue;
        m_toldDue.insert(key);
        result->events << event;
    }
    m_dueSince = until;
    return true;
}

void AlertChecker::advanceFloors(qint64 nowMs)
{
    m_marks.push_back({nowMs, m_caseMax, m_historyMax});
    // The newest mark old enough to be settled becomes the floor; older marks are done with.
    while (m_marks.size() > 1 && m_marks.at(1).atMs <= nowMs - kSettleMs)
        m_marks.pop_front();
    const Mark &oldest = m_marks.front();
    if (oldest.atMs > nowMs - kSettleMs)
        return;
    m_caseFloor = oldest.caseMax;
    m_historyFloor = oldest.historyMax;
    m_seenCases.removeIf([this](qint64 id) { return id <= m_caseFloor; });
    m_seenHistory.removeIf([this](qint64 id) { return id <= m_historyFloor; });
}

} // namespace quillon::alerts
