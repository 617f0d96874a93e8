/*
 * Opens, checks and ends the program's database sessions, and keeps the outcome of the last
 * attempt for the rest of the program. openSession() derives the connect options from the settings
 * before openWithOptions() replaces the named connection; openDatabase() builds on it for the
 * default connection and adds the identity mode, the client's fallback database and the refusal
 * state. Console sessions take the signed-in account from sessionSettings(). Worker threads clone
 * an existing connection under a name of their own and must close it through endWorkerThread()
 * before they stop.
 */
#include "database_session.h"

#include "employee_identity.h"
#include "mariadb_driver.h"
#include "server_tls.h"
#include "sql_filters.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QDateTime>
#include <QSqlError>
#include <QThread>
#include <QSqlQuery>
#include <QTcpSocket>

#include <atomic>

#include <errmsg.h>

namespace quillon {

namespace {
std::atomic_bool connectedFlag{false};
std::atomic_int generation{0};
QString refusal;
QSqlError refusalError;
QString staffUser;
QString staffPassword;

// Reads the error from the connection itself, so it must run before that connection is removed. A
// native code that is not a number becomes 0.
QString refusalOf(const QSqlDatabase &db, const ConnectionSettings &settings)
{
    const QSqlError error = db.lastError();
    return sql::refusalInWords(error.nativeErrorCode().toInt(), error.databaseText(), settings.host, settings.port);
}
} // namespace

bool sessionOptions(const ConnectionSettings &settings, QString *options, QString *why)
{
    return settingsTlsConnectOptions(settings, options, why);
}

namespace {
// On failure the refused connection stays registered under `name`; openDatabase() relies on that
// to read its last error afterwards.
bool openWithOptions(const ConnectionSettings &settings, const QString &name, const QString &database,
                     const QString &options, QString *why)
{
    if (QSqlDatabase::contains(name)) {
        // Close before replacing so a second open never leaves two live sessions.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase db = sql::addDatabase(name);
    db.setHostName(settings.host);
    db.setPort(settings.port);
    db.setDatabaseName(database);
    db.setUserName(settings.userName);
    db.setPassword(settings.password);
    db.setConnectOptions(options);
    if (db.open())
        return true;
    if (why)
        *why = refusalOf(db, settings);
    return false;
}
} // namespace

bool openSession(const ConnectionSettings &settings, const QString &name, const QString &database, QString *why)
{
    QString options;
    QString reason;
    // Settled before openWithOptions() touches `name`, so settings that yield no options leave an
    // existing connection of that name in place.
    if (!sessionOptions(settings, &options, &reason)) {
        if (why)
            *why = reason;
        return false;
    }
    return openWithOptions(settings, name, database, options, why);
}

bool openAdminSession(const ConnectionSettings &settings, const QString &socket, const QString &name,
                      const QString &database, QString *why)
{
    if (socket.isEmpty())
        return openSession(settings, name, database, why);
    // The server's own socket: nothing crosses a network, so TLS has nothing to protect.
    if (socket.contains(QLatin1Char(';')) || socket != socket.simplified()) {
        if (why)
            *why = QStringLiteral("the socket path %1 cannot be handed to the database driver").arg(socket);
        return false;
    }
    // The copy carries the socket path as its host, so a refusal names the socket instead of the
    // configured server.
    ConnectionSettings local = settings;
    local.host = socket;
    local.port = 0;
    return openWithOptions(local, name, database, QLatin1String(sql::kOptUnixSocket) + QLatin1Char('=') + socket, why);
}

bool openDatabase(Program program)
{
    const QString name = QString::fromLatin1(QSqlDatabase::defaultConnection);
    const ConnectionSettings settings = program == Program::Console ? sessionSettings() : connectionSettings();
    refusal.clear();
    // Counted for failed attempts too, because the old connection is gone after them as well.
    ++generation;
    identity::setCurrentMode(program == Program::Console ? identity::Mode::Staff : identity::Mode::Shared);
    bool opened = openSession(settings, name, identity::kSharedDatabase, &refusal);
    // An employee's own account may open only the database of its views.
    if (!opened && program == Program::Client
        && identity::isDatabaseAccessDenied(QSqlDatabase::database(name, false).lastError().nativeErrorCode())) {
        // If this attempt fails too, its reason replaces the first one and the mode stays Shared.
        opened = openSession(settings, name, identity::kEmployeeDatabase, &refusal);
        if (opened)
            identity::setCurrentMode(identity::Mode::PerEmployee);
    }
    connectedFlag = opened;
    if (opened) {
        // The denied first attempt may have left its reason here although the fallback then
        // opened.
        refusal.clear();
        refusalError = QSqlError();
    } else {
        // Nothing may open it later without the program knowing: a refused session is not left
        // behind for a model or query to fall back to.
        refusalError = QSqlDatabase::database(name, false).lastError();
        // The error above has to be copied first, since removing the connection discards it.
        QSqlDatabase::removeDatabase(name);
        qWarning().noquote() << QStringLiteral("Database connection to %1:%2 refused: %3")
                                    .arg(settings.host)
                                    .arg(settings.port)
                                    .arg(refusal);
    }
    return opened;
}

void setSignedInAccount(const QString &userName, const QString &password)
{
    // Sessions already open keep their account; the new one counts from the next call of
    // sessionSettings().
    staffUser = userName;
    staffPassword = userName.isEmpty() ? QString() : password;
}

QString signedInAccount() { return staffUser; }

ConnectionSettings sessionSettings()
{
    // A copy, so the staff account never gets into the shared settings.
    ConnectionSettings settings = connectionSettings();
    if (!staffUser.isEmpty()) {
        settings.userName = staffUser;
        settings.password = staffPassword;
    }
    return settings;
}

// A failure overwrites the refusal text and error that openDatabase() keeps, but leaves the
// connected flag and the generation alone. A success changes none of them.
bool serverAnswers(const ConnectionSettings &settings, QString *why)
{
    // Refused as a session would be, so a retry can tell a server that comes back by itself
    // (down, full) from one only a person can mend (certificate).
    int code = 0;
    QString text;
    if (settings.tls.enabled()) {
        TlsSettings tls = settings.tls;
        tls.caFile = resolveSettingsPath(tls.caFile);
        const ServerCertificateCheck check = checkServerCertificate(settings.host, quint16(settings.port), tls, 10000);
        if (check.ok)
            return true;
        // An unreached server counts as a host error, and a non-zero serverError keeps its own
        // number, such as 1040 for too many connections. What remains is a TLS failure.
        code = !check.reached ? CR_CONN_HOST_ERROR : check.serverError ? check.serverError : CR_SSL_CONNECTION_ERROR;
        text = check.reason;
    } else {
        QTcpSocket socket;
        socket.connectToHost(settings.host, quint16(settings.port));
        // Blocks the calling thread for up to ten seconds. Without TLS, an accepted TCP connection
        // is the whole test.
        if (socket.waitForConnected(10000))
            return true;
        code = CR_CONN_HOST_ERROR;
        text = socket.errorString();
    }
    // A certificate that does not pass keeps the check's own words (they name the certificate).
    refusal = code == CR_SSL_CONNECTION_ERROR ? text : sql::refusalInWords(code, text, settings.host, settings.port);
    refusalError = QSqlError(QStringLiteral("Unable to connect"), text, QSqlError::ConnectionError, QString::number(code));
    if (why)
        *why = refusal;
    return false;
}

bool changeExpiredPassword(const ConnectionSettings &settings, const QString &userName, const QString &oldPassword,
                           const QString &newPassword, QString *why)
{
    const QString name = QStringLiteral("quillon-password-change");
    bool changed = false;
    {
        QSqlDatabase db = sql::addDatabase(name);
        db.setHostName(settings.host);
        db.setPort(settings.port);
        db.setUserName(userName);
        db.setPassword(oldPassword);
        QString options;
        if (!sessionOptions(settings, &options, why)) {
            QSqlDatabase::removeDatabase(name);
            return false;
        }
        // Added after the session's usual options, so the password change runs under the same TLS
        // rules as other sessions.
        db.setConnectOptions(options + QLatin1Char(';') + QLatin1String(sql::kOptExpiredPassword) + QLatin1String("=1"));
        if (!db.open()) {
            if (why)
                *why = refusalOf(db, settings);
        } else {
            // The only statement such a session may run; the password is a literal made by the driver.
            QSqlQuery query(db);
            changed = query.exec(QStringLiteral("SET PASSWORD = PASSWORD(%1)")
                                     .arg(sqlLiteral(db, newPassword)));
            if (!changed && why)
                *why = query.lastError().databaseText();
        }
        db.close();
    }
    // `db` and `query` ended with the block above; Qt expects no handle to a connection to be in
    // use when it is removed.
    QSqlDatabase::removeDatabase(name);
    return changed;
}

bool isDatabaseConnected() { return connectedFlag; }

int sessionGeneration() { return generation; }

QString lastConnectionRefusal() { return refusal; }

QSqlError lastConnectionError() { return refusalError; }

QDateTime serverTime()
{
    return serverTime(QSqlDatabase::database());
}

// Falls back to the desktop's clock without telling the caller.
QDateTime serverTime(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SELECT SYSDATE()")) && query.next())
        return query.value(0).toDateTime();
    return QDateTime::currentDateTime();
}

// A CA file overrides `off`, so both conditions are needed. The text starts with its own separator
// and can be appended to a title as it is.
QString unencryptedNote()
{
    const TlsSettings &tls = connectionSettings().tls;
    return !tls.enabled() && tls.off ? QStringLiteral(" - database connection not encrypted") : QString();
}

// Cloning by name rather than by handle is the form Qt provides for copying a connection that
// belongs to another thread. A failed open leaves the clone registered under `name`.
bool openWorkerSession(QSqlDatabase *db, const QString &from, const QString &name, QString *error,
                       const QString &moreOptions)
{
    *db = QSqlDatabase::cloneDatabase(from, name);
    if (!moreOptions.isEmpty())
        db->setConnectOptions(db->connectOptions() + QLatin1Char(';') + moreOptions);
    QString why;
    if (!db->open()) {
        const QSqlError e = db->lastError();
        why = sql::refusalInWords(e.nativeErrorCode().toInt(), e.databaseText(), db->hostName(), db->port());
    }
    if (error)
        *error = why;
    // Success is read off `why`, which is filled only after a failed open, so refusalInWords()
    // must return some text for every failure.
    return why.isEmpty();
}

void endWorkerThread(QThread &thread, QObject *worker, const QString &name)
{
    // Blocks until the worker's thread has run the lambda, so that thread must still be running
    // its event loop, and calling this from the thread itself would deadlock.
    QMetaObject::invokeMethod(
        worker,
        [name] {
            if (QSqlDatabase::contains(name)) {
                QSqlDatabase::database(name, false).close();
                QSqlDatabase::removeDatabase(name);
            }
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    // Once the thread has finished, no event can reach `worker` any more, so it can be deleted
    // from the calling thread.
    thread.wait();
    delete worker;
}

} // namespace quillon
