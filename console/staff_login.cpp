#include "staff_login.h"

#include "case_schema.h"
#include "staff_password.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace quillon {

namespace {
const QString kSelectAccount = QStringLiteral("select * from HelpDesk_Team where userName = :userName");
// Keyed on the old value too, so a password changed meanwhile by another console is not overwritten.
const QString kRehash = QStringLiteral(
    "update HelpDesk_Team set password = :password where userName = :userName and password = :oldPassword");

void rehash(const QString &userName, const QString &stored, const QString &password)
{
    const QString hash = hashStaffPassword(password);
    if (hash.isEmpty())
        return;
    QSqlQuery update;
    update.prepare(kRehash);
    update.bindValue(QStringLiteral(":password"), hash);
    update.bindValue(QStringLiteral(":userName"), userName);
    update.bindValue(QStringLiteral(":oldPassword"), stored);
    if (!update.exec())
        qWarning() << "Could not rehash the staff password:" << update.lastError().text();
}
} // namespace

SignInResult signInStaff(const QString &userName, const QString &password)
{
    SignInResult result;
    QSqlQuery query;
    const bool prepared = query.prepare(kSelectAccount);
    query.bindValue(QStringLiteral(":userName"), userName);
    if (!prepared || !query.exec()) {
        // A dead link is not a wrong password: saying so would send the engineer to retype it.
        result.outcome = SignInOutcome::NoServer;
        result.why = query.lastError().text();
        return result;
    }
    if (!query.next())
        return result;

    const QString stored = query.value(QStringLiteral("password")).toString();
    const PasswordCheck check = verifyStaffPassword(stored, password);
    if (check == PasswordCheck::Mismatch)
        return result;

    result.userName = query.value(QStringLiteral("userName")).toString();
    if (check == PasswordCheck::MatchNeedsRehash)
        rehash(result.userName, stored, password);

    if (query.value(QStringLiteral("isActive")).toInt() == 0) {
        result.outcome = SignInOutcome::Disabled;
        return result;
    }
    result.outcome = query.value(QStringLiteral("roleTitle")).toString() == schema::kRoleEngineer
                         ? SignInOutcome::Engineer
                         : SignInOutcome::Manager;
    return result;
}

} // namespace quillon
