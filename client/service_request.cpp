/*
 * Carries a service request from the filled form to a Ticket row, and reads the lists and tables
 * shown around that form. checkRequest only judges the form: submit does not call it, so a request
 * has to be checked before it is sent. submit binds the row through insertStatement and tries it
 * in a loop, with the submission key linking the attempts so that a repeat finds the first row
 * instead of adding another. The lookups and table models stand apart from that path and read on
 * the connection handed to them.
 */
#include "service_request.h"

#include "case_schema.h"
#include "sql_filters.h"
#include "write_retry.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QUuid>

namespace quillon::service {

namespace {
const QString kSelectIssueTypes = QStringLiteral("select * from issueType");
const QString kSelectIssueLevels = QStringLiteral("select * from issueLevel");
// Grouping folds repeated rows of one employee into one row per department.
const QString kSelectDepartment = QStringLiteral(
    "select employeeDepartment from Employee where employeeName = :employeeName group by employeeDepartment");
const QString kInsertTicket = QStringLiteral(
    "INSERT INTO Ticket (employeeName,employeeDepartment,issueType,issueLevel,issueDescription,issueStatus,"
    "issueCreateTime,itEngineer,submissionKey) VALUES (:employeeName, :employeeDepartment, :issueType, :issueLevel, "
    ":issueDescription, :issueStatus, SYSDATE(), :itEngineer, :submissionKey)");
const QString kStoredUnderKey = QStringLiteral("SELECT id FROM Ticket WHERE submissionKey = :submissionKey");
// MySQL and MariaDB report a unique key violation as 1062; it is kept as text because
// nativeErrorCode() returns a string.
constexpr char kDuplicateKey[] = "1062";
const QString kNoDepartment = QStringLiteral("No Department");

// The field is found by name, so the column order behind "select *" does not matter. A failed
// statement and an empty table both give an empty list.
QStringList column(const QString &statement, const QString &name, const QSqlDatabase &db)
{
    QStringList values;
    QSqlQuery query(db);
    if (query.exec(statement)) {
        while (query.next())
            values << query.value(name).toString();
    }
    return values;
}
} // namespace

RequestCheck checkRequest(const ServiceRequest &request)
{
    if (!request.typeChosen)
        return RequestCheck::NoType;
    if (!request.levelChosen)
        return RequestCheck::NoLevel;
    if (request.description.isEmpty())
        return RequestCheck::NoDescription;
    return RequestCheck::Ready;
}

QString refusalText(RequestCheck check)
{
    switch (check) {
    case RequestCheck::NoType:
        return QStringLiteral("Pls select case type first!");
    case RequestCheck::NoLevel:
        return QStringLiteral("Pls choose case level!");
    case RequestCheck::NoDescription:
        return QStringLiteral("Pls input case description!");
    // Ready leaves the switch for the empty text below; with no default label, a compiler can warn
    // when a new RequestCheck value is not handled here.
    case RequestCheck::Ready:
        break;
    }
    return {};
}

BoundStatement insertStatement(const ServiceRequest &request)
{
    // Values are bound by name, so each placeholder here must also stand in kInsertTicket. An
    // empty key is bound as NULL, which a unique index accepts many times, while a second empty
    // string would count as a duplicate.
    return {kInsertTicket,
            {{QStringLiteral(":employeeName"), request.employeeName},
             {QStringLiteral(":employeeDepartment"), request.department},
             {QStringLiteral(":issueType"), request.issueType},
             {QStringLiteral(":issueLevel"), request.issueLevel},
             {QStringLiteral(":issueDescription"), request.description},
             {QStringLiteral(":issueStatus"), schema::kStatusOpen},
             {QStringLiteral(":itEngineer"), schema::kUnOwned},
             {QStringLiteral(":submissionKey"), request.submissionKey.isEmpty() ? QVariant() : request.submissionKey}}};
}

QString newSubmissionKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

namespace {
// The case an earlier attempt stored under the key; 0 when there is none (or it cannot be read).
qlonglong storedUnderKey(const QString &key, const QString &connection, QSqlError *error)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    const bool prepared = query.prepare(kStoredUnderKey);
    query.bindValue(QStringLiteral(":submissionKey"), key);
    // The caller's error is overwritten only when the lookup itself fails; when no row is found it
    // still holds the duplicate-key error.
    if (!prepared || !query.exec()) {
        *error = query.lastError();
        return 0;
    }
    return query.next() ? query.value(0).toLongLong() : 0;
}
} // namespace

Submission submit(const ServiceRequest &request, const QString &connection)
{
    const BoundStatement statement = insertStatement(request);
    const QString &submissionKey = request.submissionKey;
    // Sending again is safe only under a key: a lost answer may hide a stored case. Without one,
    // only a refusal that rolled the statement back whole (a deadlock or lost certification) is.
    sql::WriteRetry retry;
    Submission result;
    for (;;) {
        // A new query for each pass, since a statement prepared on a lost session cannot be used
        // on the next one.
        QSqlQuery query(QSqlDatabase::database(connection, false));
        // A prepare that found the session lost says so; the exec after it would not.
        const bool prepared = query.prepare(statement.sql);
        for (const auto &[placeholder, value] : statement.values)
            query.bindValue(placeholder, value);
        if (prepared && query.exec()) {
            result.outcome = Submission::Stored;
            // After a retry, errorCode and errorText still hold the earlier failure, so outcome is
            // what tells success.
            result.caseId = query.lastInsertId().toLongLong();
            return result;
        }
        QSqlError error = query.lastError();
        // Example: the first INSERT stores case 412 but the link drops before the answer. The
        // second gets 1062, the lookup returns 412, and the result is Stored with resent set. If
        // the lookup gives 0, the pass is handled as a failure below.
        if (!submissionKey.isEmpty() && error.nativeErrorCode() == QLatin1String(kDuplicateKey)) {
            // Stored by an attempt whose answer was lost (this one's, or the employee's earlier send).
            if (const qlonglong id = storedUnderKey(submissionKey, connection, &error)) {
                result = {Submission::Stored, id, true, {}, {}};
                return result;
            }
        }
        result.errorCode = error.nativeErrorCode();
        result.errorText = error.text();
        // Without a key, a lost connection (2013) ends the loop at once, because the row may
        // already be stored, while a deadlock (1213) may be tried again. With a key, both are left
        // for retry.again to decide, and it is asked last, only when the other two conditions
        // allow another pass.
        const bool safe = !submissionKey.isEmpty() || error.nativeErrorCode() == QLatin1String("1213");
        // A connection the program closed gets no new session: nothing to wait for.
        if (!safe || !QSqlDatabase::database(connection, false).isOpen() || !retry.again(error))
            return result;
    }
}

QStringList issueTypes(const QSqlDatabase &db) { return column(kSelectIssueTypes, schema::kIssueType, db); }

QStringList issueLevels(const QSqlDatabase &db) { return column(kSelectIssueLevels, schema::kIssueLevel, db); }

QString departmentOf(const QString &employeeName, const QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.prepare(kSelectDepartment);
    query.bindValue(QStringLiteral(":employeeName"), employeeName);
    // Set before the query runs, so a failed statement and an empty result give the same answer.
    QString department = kNoDepartment;
    if (!query.exec())
        return department;
    // An employee listed under several departments gets the last one returned.
    while (query.next())
        department = query.value(0).toString().trimmed();
    return department;
}

QSqlTableModel *newOpenCasesModel(const QString &employeeName, QObject *parent, const QSqlDatabase &db)
{
    auto *model = new QSqlTableModel(parent, db);
    model->setTable(schema::kTicket);
    model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    // A model filter is plain SQL text without placeholders, so both values have to be turned into
    // quoted literals here. It is set before select(), so the table is read once, already
    // filtered.
    model->setFilter(exactTextFilter(schema::kTicketColumns.at(schema::TicketEmployeeName), employeeName)
                     + QStringLiteral(" AND issueStatus = ") + sqlLiteral(schema::kStatusOpen));
    model->select();
    // Labels are matched to columns by position, so their order must follow the Ticket table's.
    const QStringList labels = schema::ticketHeaderLabels(Program::Client);
    for (int column = 0; column < labels.size(); ++column)
        model->setHeaderData(column, Qt::Horizontal, labels.at(column));
    return model;
}

QSqlTableModel *newInfoListModel(const QString &table, const QString &filter, QObject *parent, const QSqlDatabase &db)
{
    auto *model = new QSqlTableModel(parent, db);
    model->setTable(table);
    model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    model->setFilter(filter);
    // setSort only records the order for the select() that follows. Columns count from 0, so 4 is
    // the table's fifth column, and a change to the table's layout would change what the list is
    // sorted by.
    model->setSort(4, Qt::DescendingOrder);
    model->select();
    return model;
}

} // namespace quillon::service
