#include "database_session.h"

#include "connection_settings.h"
#include "employee_identity.h"
#include "server_tls.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>

namespace quillon {

namespace {
bool connectedFlag = false;
constexpr int kCertificateCheckTimeoutMs = 10000;

// The driver checks the chain against the CA itself but cannot be asked to check the name,
// so that part is a handshake of our own just before. Empty when the session may be opened.
QString nameRefusal(const QString &host, int port, const TlsSettings &tls)
{
    if (!tls.enabled() || !tls.verifyHostName)
        return {};
    const ServerCertificateCheck check = checkServerCertificate(host, quint16(port), tls, kCertificateCheckTimeoutMs);
    return check.ok ? QString() : check.reason;
}

QString tlsRefusal(const ConnectionSettings &settings, const TlsSettings &tls, QString *options)
{
    QString why;
    if (!tlsConnectOptions(tls, options, &why))
        return why;
    return nameRefusal(settings.host, settings.port, tls);
}
} // namespace

bool openDatabase(Program program)
{
    const QString name = QString::fromLatin1(QSqlDatabase::defaultConnection);
    if (QSqlDatabase::contains(name)) {
        // Close before replacing so a second reconnect never leaves two live sessions.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"));
    const ConnectionSettings &settings = connectionSettings();
    db.setHostName(settings.host);
    db.setPort(settings.port);
    db.setDatabaseName(identity::kSharedDatabase);
    db.setUserName(settings.userName);
    db.setPassword(settings.password);
    QString options = QStringLiteral("MYSQL_OPT_RECONNECT=1");
    QString refusal;
    if (settings.tls.enabled()) {
        TlsSettings tls = settings.tls;
        tls.caFile = resolveSettingsPath(tls.caFile);
        QString tlsOptions;
        refusal = tlsRefusal(settings, tls, &tlsOptions);
        options += QLatin1Char(';') + tlsOptions;
    }
    db.setConnectOptions(options);
    connectedFlag = refusal.isEmpty() && db.open();
    identity::setCurrentMode(identity::Mode::Shared);
    // An employee's own account may open only the database of its views.
    if (!connectedFlag && refusal.isEmpty() && program == Program::Client
        && identity::isDatabaseAccessDenied(db.lastError().nativeErrorCode())) {
        db.setDatabaseName(identity::kEmployeeDatabase);
        connectedFlag = db.open();
        if (connectedFlag)
            identity::setCurrentMode(identity::Mode::PerEmployee);
    }
    if (!connectedFlag && settings.tls.enabled()) {
        qWarning().noquote() << QStringLiteral("Database connection over TLS to %1:%2 failed: %3")
                                    .arg(settings.host)
                                    .arg(settings.port)
                                    .arg(refusal.isEmpty() ? db.lastError().text() : refusal);
    }

    return connectedFlag;
}

bool isDatabaseConnected() { return connectedFlag; }

bool openWorkerSession(QSqlDatabase *db, const QString &from, const QString &name, QString *error)
{
    *db = QSqlDatabase::cloneDatabase(from, name);
    TlsSettings tls = connectionSettings().tls;
    if (tls.enabled())
        tls.caFile = resolveSettingsPath(tls.caFile);
    QString why = nameRefusal(db->hostName(), db->port(), tls);
    if (why.isEmpty() && !db->open())
        why = db->lastError().text();
    if (error)
        *error = why;
    return why.isEmpty();
}

} // namespace quillon
