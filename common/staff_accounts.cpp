/*
 * Keeps staff database accounts by calling stored routines with bound values. Each operation goes
 * through run(), which executes one statement and hands back the error text and, if asked, the
 * open query. migrate() first reads the staff rows that have no account, then drops and recreates
 * them one by one, collecting the generated passwords for the caller.
 */
#include "staff_accounts.h"

#include "employee_accounts.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <utility>

namespace quillon::staff {

namespace {
const QString kCreate = QStringLiteral("CALL HelpDesk.CreateStaffAccount(?, ?, ?, ?, 1)");
const QString kRole = QStringLiteral("SELECT roleTitle FROM HelpDesk.HelpDesk_Team WHERE userName = ?");
const QString kUpdate = QStringLiteral("CALL HelpDesk.UpdateStaffAccount(?, ?, ?)");
const QString kPassword = QStringLiteral("CALL HelpDesk.SetStaffPassword(?, ?, 1)");
const QString kWithoutAccount = QStringLiteral(
    "SELECT t.userName, t.roleTitle, t.isActive FROM HelpDesk.HelpDesk_Team t "
    "WHERE NOT HelpDesk.IsStaffAccount(t.userName) ORDER BY t.userName");

// Values are bound by position, so their order must follow the question marks in the statement.
// The query is moved to `out` even after a failure, so its rows count only when this returns true.
bool run(const QSqlDatabase &db, const QString &statement, const QVariantList &values, QString *error,
         QSqlQuery *out = nullptr)
{
    QSqlQuery query(db);
    bool ok = query.prepare(statement);
    for (const QVariant &value : values)
        query.addBindValue(value);
    ok = ok && query.exec();
    if (!ok && error)
        *error = query.lastError().databaseText().isEmpty() ? query.lastError().text()
                                                            : query.lastError().databaseText();
    if (out)
        *out = std::move(query);
    return ok;
}
} // namespace

bool createAccount(const QSqlDatabase &db, const FirstPassword &account, bool active, QString *error)
{
    // The password comes before the role here, unlike the field order of FirstPassword.
    return run(db, kCreate, {account.userName, account.password, account.roleTitle, active ? 1 : 0}, error);
}

// The update routine takes the role along with the active flag, so the current role is read first
// and passed back unchanged. `error` must not be null, since an unknown name is reported through
// it directly.
bool setActive(const QSqlDatabase &db, const QString &userName, bool active, QString *error)
{
    QSqlQuery role;
    if (!run(db, kRole, {userName}, error, &role))
        return false;
    if (!role.next()) {
        *error = QStringLiteral("no staff member is called %1").arg(userName);
        return false;
    }
    return run(db, kUpdate, {userName, role.value(0).toString(), active ? 1 : 0}, error);
}

bool setFirstPassword(const QSqlDatabase &db, const QString &userName, const QString &password, QString *error)
{
    return run(db, kPassword, {userName, password}, error);
}

bool migrate(const QSqlDatabase &db, QList<FirstPassword> *made, QString *error)
{
    QSqlQuery rows;
    if (!run(db, kWithoutAccount, {}, error, &rows))
        return false;
    // All rows are read before the first CALL, because the loop below changes the very set this
    // select returns and uses the same connection.
    QList<std::pair<FirstPassword, bool>> pending;
    while (rows.next())
        pending.append({{rows.value(0).toString(), rows.value(1).toString(), identity::generatePassword()},
                        rows.value(2).toInt() != 0});
    rows.finish();
    // Stops at the first failure. Accounts made before it stay in `made`, so the caller needs that
    // list even when the result is false: if the third of five rows fails, it holds two entries.
    for (const auto &[account, active] : std::as_const(pending)) {
        // The row is made again with the account.
        if (!run(db, QStringLiteral("CALL HelpDesk.DropStaffAccount(?)"), {account.userName}, error)
            || !createAccount(db, account, active, error)) {
            *error = QStringLiteral("%1: %2").arg(account.userName, *error);
            return false;
        }
        made->append(account);
    }
    return true;
}

} // namespace quillon::staff
