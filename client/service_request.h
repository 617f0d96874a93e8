#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class QObject;
class QSqlTableModel;

// The employee's service request: what the form must hold, and the row it becomes.
namespace quillon::service {

struct ServiceRequest {
    QString employeeName;
    QString department;
    bool typeChosen = false;
    QString issueType; // the type last picked
    bool levelChosen = false;
    QString issueLevel; // the level last picked
    QString description;
};

enum class RequestCheck { Ready, NoType, NoLevel, NoDescription };

// The checks run in this order and stop at the first that fails; blanks are a description.
RequestCheck checkRequest(const ServiceRequest &request);
// The "Error" warning for a refused request; empty for Ready.
QString refusalText(RequestCheck check);

struct BoundStatement {
    QString sql;
    QList<QPair<QString, QVariant>> values;
};

// The INSERT of a new open, unowned case, created at the server's time: a desktop's clock is not the office's.
BoundStatement insertStatement(const ServiceRequest &request);
// Prepares, binds and runs the statement on the default connection.
bool execute(const BoundStatement &statement);

// The form's lookups; an unreadable table gives an empty list.
QStringList issueTypes();
QStringList issueLevels();
// The employee's department; "No Department" when there is none or it cannot be read.
QString departmentOf(const QString &employeeName);

// The employee's open cases under the client's thirteen column labels.
QSqlTableModel *newOpenCasesModel(const QString &employeeName, QObject *parent);

} // namespace quillon::service
