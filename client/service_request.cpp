#include "service_request.h"

#include "case_schema.h"
#include "sql_filters.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>

namespace quillon::service {

namespace {
const QString kSelectIssueTypes = QStringLiteral("select * from issueType");
const QString kSelectIssueLevels = QStringLiteral("select * from issueLevel");
const QString kSelectDepartment = QStringLiteral(
    "select employeeDepartment from Employee where employeeName = :employeeName group by employeeDepartment");
const QString kInsertTicket = QStringLiteral(
    "INSERT INTO Ticket (employeeName,employeeDepartment,issueType,issueLevel,issueDescription,issueStatus,"
    "issueCreateTime,itEngineer) VALUES (:employeeName, :employeeDepartment, :issueType, :issueLevel, "
    ":issueDescription, :issueStatus, SYSDATE(), :itEngineer)");
const QString kNoDepartment = QStringLiteral("No Department");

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
    case RequestCheck::Ready:
        break;
    }
    return {};
}

BoundStatement insertStatement(const ServiceRequest &request)
{
    return {kInsertTicket,
            {{QStringLiteral(":employeeName"), request.employeeName},
             {QStringLiteral(":employeeDepartment"), request.department},
             {QStringLiteral(":issueType"), request.issueType},
             {QStringLiteral(":issueLevel"), request.issueLevel},
             {QStringLiteral(":issueDescription"), request.description},
             {QStringLiteral(":issueStatus"), schema::kStatusOpen},
             {QStringLiteral(":itEngineer"), schema::kUnOwned}}};
}

bool execute(const BoundStatement &statement)
{
    // A deadlock (on a cluster also a conflict on the kept counts with another node's write)
    // rolls the statement back whole, so sending it again cannot store a case twice. A lost
    // connection is not retried: the case may have been stored before the answer was lost.
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        QSqlQuery query;
        query.prepare(statement.sql);
        for (const auto &[placeholder, value] : statement.values)
            query.bindValue(placeholder, value);
        if (query.exec())
            return true;
        if (attempt == kAttempts || query.lastError().nativeErrorCode() != QLatin1String("1213"))
            return false;
    }
}

QStringList issueTypes(const QSqlDatabase &db) { return column(kSelectIssueTypes, schema::kIssueType, db); }

QStringList issueLevels(const QSqlDatabase &db) { return column(kSelectIssueLevels, schema::kIssueLevel, db); }

QString departmentOf(const QString &employeeName, const QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.prepare(kSelectDepartment);
    query.bindValue(QStringLiteral(":employeeName"), employeeName);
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
    model->setFilter(exactTextFilter(schema::kTicketColumns.at(schema::TicketEmployeeName), employeeName)
                     + QStringLiteral(" AND issueStatus = ") + sqlLiteral(schema::kStatusOpen));
    model->select();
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
    model->setSort(4, Qt::DescendingOrder);
    model->select();
    return model;
}

} // namespace quillon::service
