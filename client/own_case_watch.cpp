/*
 * Compares the employee's Ticket rows with those remembered from the previous check and words the
 * differences as notices. check() reads the rows from m_fromId on, passes old and new state to
 * notice(), then moves m_fromId and replaces the remembered states. A failed query returns before
 * any of this state is touched, so the next check compares with the same base.
 */
#include "own_case_watch.h"

#include "case_schema.h"

#include <QSqlQuery>

const QString OwnCaseWatch::kStatement = QStringLiteral(
    "SELECT id, itEngineer, issueStatus, solutionDescription FROM Ticket "
    "WHERE employeeName = :employeeName AND id >= :fromId");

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

// Closing outranks a change of engineer: a case taken and closed between two checks is told as
// closed. A case given back to nobody yields no text.
QString OwnCaseWatch::notice(qint64 id, const State &before, const State &after)
{
    const bool closed = after.status == quillon::schema::kStatusClosed;
    // Just the first line of the solution is quoted: "Disk replaced\nUser informed" ends the
    // notice with "Disk replaced".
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

OwnCaseWatch::Result OwnCaseWatch::check(const QSqlDatabase &db)
{
    Result result;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(kStatement)) {
        result.error = query.lastError();
        return result;
    }
    query.bindValue(QStringLiteral(":employeeName"), m_employee);
    query.bindValue(QStringLiteral(":fromId"), m_fromId);
    if (!query.exec()) {
        result.error = query.lastError();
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
            // A solution edited without a change of engineer or status does not count as a change.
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
    // Closed cases above the oldest open one are kept too, since the next query returns them again
    // and they would otherwise look new.
    m_cases.clear();
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (it.key() >= m_fromId)
            m_cases.insert(it.key(), it.value());
    m_started = true;
    result.ok = true;
    return result;
}
