#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QSqlDatabase>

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
    // Made when the form is sent and kept while the same request is sent again: the server
    // stores one case per key.
    QString submissionKey;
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
// A new submission key (a UUID, as text).
QString newSubmissionKey();

// What became of a request sent with submit().
struct Submission {
    enum Outcome { Stored, Failed };
    Outcome outcome = Failed;
    qlonglong caseId = 0;  // the stored case (the first attempt's, when a resend found it)
    bool resent = false;   // an earlier attempt with this key had stored it
    QString errorCode;     // the last failure's native code
    QString errorText;
};

// Sends the request's INSERT on the default connection, again on a fresh session while the failure
// is a cluster's passing fault (sql::isRetryableError), within a bounded time. A second
// attempt is safe: when the key is stored already, the stored case is the answer.
Submission submit(const ServiceRequest &request,
                  const QString &connection = QLatin1String(QSqlDatabase::defaultConnection));

// The form's lookups; an unreadable table gives an empty list. Each reads on `db`, by default
// the program's session (the office load tool hands its simulated desktops' own).
QStringList issueTypes(const QSqlDatabase &db = QSqlDatabase());
QStringList issueLevels(const QSqlDatabase &db = QSqlDatabase());
// The employee's department; "No Department" when there is none or it cannot be read.
QString departmentOf(const QString &employeeName, const QSqlDatabase &db = QSqlDatabase());

// The employee's open cases under the client's thirteen column labels.
QSqlTableModel *newOpenCasesModel(const QString &employeeName, QObject *parent,
                                  const QSqlDatabase &db = QSqlDatabase());
// A news or training list (`table`), newest first, optionally filtered.
QSqlTableModel *newInfoListModel(const QString &table, const QString &filter, QObject *parent,
                                 const QSqlDatabase &db = QSqlDatabase());

} // namespace quillon::service
