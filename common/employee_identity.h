#pragma once

#include <QString>

class QSqlDatabase;

// The optional per-employee database identity: each employee signs in with an
// account of their own, which sees only the database of per-employee views.
namespace quillon::identity {

// Shared: one client account for every desktop, reading HelpDesk itself.
// PerEmployee: the account holds no right on HelpDesk; its database holds views
// with the client's table names that show only the signed-in employee's rows.
// Staff: a console signed in as a staff member's own account.
enum class Mode { Shared, PerEmployee, Staff };

inline const QString kSharedDatabase = QStringLiteral("HelpDesk");
inline const QString kEmployeeDatabase = QStringLiteral("HelpDeskEmployee");

// What the client's statements address in each mode; everything else keeps its name.
struct ModeTables {
    // Where the client writes its own chat address (reads stay on ChatList).
    QString chatListWrite;
};
ModeTables tablesFor(Mode mode);

// The mode of the process's default connection, set by connectDatabase().
Mode currentMode();
void setCurrentMode(Mode mode);

// Server error "access denied to database": the account may be an employee
// account, which can only open kEmployeeDatabase.
bool isDatabaseAccessDenied(const QString &nativeErrorCode);

// The employee the signed-in account belongs to; empty when the account maps to none.
QString signedInEmployee(const QSqlDatabase &db);

// The client's user name: the employee behind the database account in the
// per-employee mode, the desktop session's account otherwise.
QString clientUserName();

// Account naming: "qe_" + up to 18 characters of the name folded to [a-z0-9_]
// + "_" + the employee's id. The id keeps names unique whatever the name holds,
// and the result is safe both as an account name and as a file name.
QString employeeAccountName(int employeeId, const QString &employeeName);
// True for names this rule can produce (checked before one goes into a statement).
bool isEmployeeAccountName(const QString &accountName);

} // namespace quillon::identity
