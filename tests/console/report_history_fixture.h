#pragma once

// Case writes for report tests, each dated exactly: the triggers write the history
// with the session's clock, which the admin session sets for every write.

#include "database_connection.h"
#include "test_database.h"

#include <QtTest>

namespace reportfixture {

using testsupport::adminExec;
using testsupport::adminScalar;

// Writes as `actor` with the server's clock at `time` (empty: the real clock).
inline void at(const QString &time, const QString &actor, const QString &statement, const QVariantList &values)
{
    if (time.isEmpty())
        QVERIFY(adminExec(QStringLiteral("set timestamp = default")));
    else
        QVERIFY(adminExec(QStringLiteral("set timestamp = unix_timestamp(?)"), {time}));
    QVERIFY(adminExec(QStringLiteral("set @quillon_actor = ?, @quillon_action = ''"), {actor}));
    QVERIFY(adminExec(statement, values));
}

inline qlonglong create(const QString &time, const QString &department, const QString &type, const QString &level)
{
    at(time, QStringLiteral("emp"),
       QStringLiteral("insert into Ticket (employeeName, employeeDepartment, issueType, issueLevel, issueCreateTime, "
                      "issueStatus, itEngineer) values ('emp', ?, ?, ?, now(), 'Open', 'UnOwned')"),
       {department, type, level});
    return adminScalar(QStringLiteral("select max(id) from Ticket")).toLongLong();
}

inline void take(const QString &time, qlonglong id, const QString &engineer)
{
    at(time, engineer, QStringLiteral("update Ticket set itEngineer = ? where id = ?"), {engineer, id});
}

inline void handover(const QString &time, qlonglong id, const QString &from, const QString &to)
{
    at(time, from, QStringLiteral("update Ticket set itEngineer = ? where id = ?"), {to, id});
}

inline void setStatus(const QString &time, qlonglong id, const QString &engineer, const QString &status)
{
    at(time, engineer, QStringLiteral("update Ticket set issueStatus = ? where id = ?"), {status, id});
}

inline void close(const QString &time, qlonglong id, const QString &engineer)
{
    at(time, engineer,
       QStringLiteral("update Ticket set issueStatus = 'Closed', issueSolvedTime = now(), itEngineer = ? where id = ?"),
       {engineer, id});
}

// The console's connection, no cases, no history, and ann, bob and max in the team.
inline void startWithTeam()
{
    testsupport::useAccount(testsupport::Account::Console);
    QVERIFY(quillon::connectDatabase(quillon::Program::Console, nullptr));
    testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("CaseHistory"), QStringLiteral("HelpDesk_Team")});
    for (const char *name : {"ann", "bob", "max"})
        QVERIFY(adminExec(QStringLiteral("insert into HelpDesk_Team (userName, password, roleTitle) "
                                         "values (?, 'x', 'Engineer')"),
                          {QString::fromLatin1(name)}));
}

// Back to the real clock and no acting name.
inline void endWrites()
{
    QVERIFY(adminExec(QStringLiteral("set timestamp = default")));
    QVERIFY(adminExec(QStringLiteral("set @quillon_actor = null")));
}

} // namespace reportfixture
