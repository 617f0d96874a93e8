#include "own_case_watch.h"

#include "case_schema.h"

#include <QSqlQuery>

const QString OwnCaseWatch::kStatement = QStringLiteral(
    "SELECT id, itEngineer, issueStatus, solutionDescription FROM Ticket "
    "WHERE employeeName = :employeeName AND id >= :fromId");

// Served by idx_message_employee (caseEmployee, id).
const QString OwnCaseWatch::kRepliesStatement = QStringLiteral(
    "SELECT id, caseId, authorName FROM CaseThread "
    "WHERE caseEmployee = :employeeName AND id > :messageFloor AND kind = 'engineer reply' ORDER BY id");
const QString OwnCaseWatch::kNewestMessageStatement =
    QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM CaseThread WHERE caseEmployee = :employeeName");

namespace {
bool unowned(const QString &engineer)
{
    const QString name = engineer.trimmed();
    return name.isEmpty() || name == QLatin1String("UnOwned");
}
} // namespace

OwnCaseWatch::OwnCaseWatch(const QString &employeeName)
    : m_employee(employeeName)
{
}

QString OwnCaseWatch::notice(qint64 id, const State &before, const State &after)
{
    const bool closed = after.status == quillon::schema::kStatusClosed;
    if (closed && before.status != quillon::schema::kStatusClosed)
        return QStringLiteral("Your case #%1 was closed: %2")
            .arg(id)
            .arg(after.solution.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed());
    if (closed || after.engineer == before.engineer || unowned(after.engineer))
        return {};
    if (unowned(before.engineer))
        return QStringLiteral("Your case #%1 was taken by %2").arg(id).arg(after.engineer);
    return QStringLiteral("Your case #%1 was handed over to %2").arg(id).arg(after.engineer);
}

bool OwnCaseWatch::checkReplies(const QSqlDatabase &db, Result *result)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const bool first = m_messageFloor < 0;
    if (!query.prepare(first ? kNewestMessageStatement : kRepliesStatement)) {
        result->error = query.lastError();
        return false;
    }
    query.bindValue(QStringLiteral(":employeeName"), m_employee);
    if (!first)
        query.bindValue(QStringLiteral(":messageFloor"), m_messageFloor);
    if (!query.exec()) {
        result->error = query.lastError();
        return false;
    }
    if (first) {
        m_messageFloor = query.next() ? query.value(0).toLongLong() : 0;
        return true;
    }
    while (query.next()) {
        m_messageFloor = qMax(m_messageFloor, query.value(0).toLongLong());
        const qint64 caseId = query.value(1).toLongLong();
        if (result->repliedCases.contains(caseId))
            continue;
        result->repliedCases << caseId;
        result->notices << QStringLiteral("Your case #%1 has a reply from %2").arg(caseId).arg(query.value(2).toString());
    }
    return true;
}

OwnCaseWatch::Result OwnCaseWatch::check(const QSqlDatabase &db)
{
    Result result;
    // Replies first: a failed read of the cases then reads the replies again next time.
    const qint64 floorBefore = m_messageFloor;
    if (!checkReplies(db, &result))
        return result;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(kStatement)) {
        result.error = query.lastError();
        m_messageFloor = floorBefore;
        return result;
    }
    query.bindValue(QStringLiteral(":employeeName"), m_employee);
    query.bindValue(QStringLiteral(":fromId"), m_fromId);
    if (!query.exec()) {
        result.error = query.lastError();
        m_messageFloor = floorBefore;
        return result;
    }
    QHash<qint64, State> now;
    while (query.next()) {
        const qint64 id = query.value(0).toLongLong();
        const State state{query.value(1).toString(), query.value(2).toString(), query.value(3).toString()};
        const auto before = m_cases.constFind(id);
        if (before == m_cases.cend()) {
            result.changed = result.changed || m_started;
            // Taken or closed before this watch first saw it: told as if seen as sent.
            const QString text = notice(id, State{QStringLiteral("UnOwned"), QStringLiteral("Open"), {}}, state);
            if (!text.isEmpty() && m_started)
                result.notices << text;
        } else if (before->engineer != state.engineer || before->status != state.status) {
            result.changed = true;
            const QString text = notice(id, *before, state);
            if (!text.isEmpty() && m_started)
                result.notices << text;
        }
        now.insert(id, state);
    }
    // Watch from the oldest case still open; with none open, from the next new one.
    qint64 from = -1, highest = m_fromId - 1;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        highest = qMax(highest, it.key());
        if (it->status != quillon::schema::kStatusClosed && (from < 0 || it.key() < from))
            from = it.key();
    }
    m_fromId = from >= 0 ? from : highest + 1;
    m_cases.clear();
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (it.key() >= m_fromId)
            m_cases.insert(it.key(), it.value());
    m_started = true;
    result.ok = true;
    return result;
}
