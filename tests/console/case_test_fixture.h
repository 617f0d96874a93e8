#pragma once

// Shared set-up of the case tests: the console account on the default connection,
// staff accounts and cases inserted as administrator, rows read back with plain SQL.

#include "case_controller.h"
#include "database_connection.h"
#include "test_database.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QSqlDatabase>
#include <QtTest>

namespace casetest {

using testsupport::adminExec;
using testsupport::adminRows;
using testsupport::adminScalar;

inline bool connectConsole()
{
    testsupport::useAccount(testsupport::Account::Console);
    return quillon::connectDatabase(quillon::Program::Console, nullptr);
}

inline void resetCases(const QStringList &accounts = {QStringLiteral("ann"), QStringLiteral("bob"),
                                                      QStringLiteral("max")})
{
    testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("HelpDesk_Team")});
    for (const QString &name : accounts)
        adminExec(QStringLiteral("insert into HelpDesk_Team (userName, password, roleTitle, isActive) "
                                 "values (?, 'x', 'Engineer', 1)"),
                  {name});
}

struct NewCase {
    QString status = QStringLiteral("Open");
    QString engineer = QStringLiteral("UnOwned");
    QString created = QStringLiteral("2022-05-01 10:00:00");
    QVariant remark;  // NULL unless set
    QString description = QStringLiteral("Printer jams");
    QVariant solution;
    QString employee = QStringLiteral("emp1");
};

inline qlonglong insertCase(const NewCase &c)
{
    adminExec(QStringLiteral("insert into Ticket (employeeName, employeeDepartment, issueType, issueLevel, "
                             "issueDescription, issueCreateTime, issueStatus, solutionDescription, itEngineer, "
                             "remarkInformation) values (?, 'IT', 'Printer', '2', ?, ?, ?, ?, ?, ?)"),
              {c.employee, c.description, c.created, c.status, c.solution, c.engineer, c.remark});
    return adminScalar(QStringLiteral("select max(id) from Ticket")).toLongLong();
}

// engineer, status, remark, solution, solved time (as text) of one case.
inline QVariantList storedCase(qlonglong id)
{
    const auto rows = adminRows(QStringLiteral("select itEngineer, issueStatus, remarkInformation, "
                                               "solutionDescription, date_format(issueSolvedTime, "
                                               "'%Y-%m-%d %H:%i:%s') from Ticket where id = ?"),
                                {id});
    return rows.isEmpty() ? QVariantList() : rows.first();
}

inline QList<qlonglong> ids(const quillon::cases::CaseListModel *model)
{
    QList<qlonglong> result;
    for (int row = 0; row < model->rowCount(); ++row)
        result << model->record(row).value(0).toLongLong();
    return result;
}

// Released models first, then what their destruction released in turn.
inline void flushDeletes()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Points the default connection at a closed port: every statement now fails, as with
// a server that went away (closing alone is not enough: the next query reopens it).
inline void breakConnection()
{
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    db.close();
    db.setPort(1);
}

} // namespace casetest
