#include "staff_login.h"

#include "connection_settings.h"
#include "database_session.h"
#include "server_tls.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace quillon {

namespace {
// The role the server made active from the account's default role, and the account it signed in.
const QString kWhoAmI = QStringLiteral("SELECT CURRENT_ROLE(), USER()");
const QString kEngineerRole = QStringLiteral("quillon_engineer");
const QString kManagerRole = QStringLiteral("quillon_manager");

SignInOutcome refusedAs(const QString &nativeCode)
{
    if (nativeCode == QLatin1String("4151"))
        return SignInOutcome::Disabled;
    if (nativeCode == QLatin1String("1862") || nativeCode == QLatin1String("1820"))
        return SignInOutcome::PasswordExpired;
    // Access denied, however the server words it.
    if (nativeCode == QLatin1String("1045") || nativeCode == QLatin1String("1698")
        || nativeCode == QLatin1String("1044"))
        return SignInOutcome::Refused;
    return SignInOutcome::NoServer;
}

void leave()
{
    setSignedInAccount({}, {});
    const QString name = QString::fromLatin1(QSqlDatabase::defaultConnection);
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}
} // namespace

SignInResult signInStaff(const QString &userName, const QString &password)
{
    SignInResult result;
    if (userName.isEmpty() || password.isEmpty())
        return result;
    // Settings that run in clear, towards a server that offers encryption, are a desktop not yet
    // given the office's CA file: the staff member's name and sign-in are not sent in clear there.
    // Asked before anything of theirs leaves the desktop.
    const ConnectionSettings &settings = connectionSettings();
    if (!settings.tls.enabled() && settings.tls.off
        && checkServerCertificate(settings.host, quint16(settings.port), {}, 10000).ok) {
        result.outcome = SignInOutcome::NoServer;
        result.why = QStringLiteral("the server offers encryption, but this console's settings turn it off; "
                                    "enter the server's CA file in the settings");
        return result;
    }
    setSignedInAccount(userName, password);
    if (!openDatabase(Program::Console)) {
        result.outcome = refusedAs(lastConnectionError().nativeErrorCode());
        result.why = lastConnectionRefusal();
        leave();
        return result;
    }
    QSqlQuery query;
    if (!query.exec(kWhoAmI) || !query.next()) {
        result.outcome = refusedAs(query.lastError().nativeErrorCode());
        result.why = query.lastError().text();
        leave();
        return result;
    }
    const QString role = query.value(0).toString();
    const QString user = query.value(1).toString();
    result.userName = user.left(user.lastIndexOf(QLatin1Char('@')));
    if (role == kEngineerRole) {
        result.outcome = SignInOutcome::Engineer;
    } else if (role == kManagerRole) {
        result.outcome = SignInOutcome::Manager;
    } else {
        leave();
        result.userName.clear();
    }
    return result;
}

} // namespace quillon
