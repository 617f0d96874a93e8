/*
 * Opens the program's default MySQL connection from the loaded settings and remembers whether that
 * worked. The shared database is tried first; a client that is denied access to it gets a second
 * try with the employee database, and the identity mode follows whichever one opened. Settings
 * must be loaded beforehand, because they are read at the moment of connecting.
 */
#include "database_connection.h"

#include "employee_identity.h"
#include "platform_seams.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace quillon {

namespace {
bool connectedFlag = false;
} // namespace

bool connectDatabase(Program program, QWidget *parent)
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
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_RECONNECT=1"));
    connectedFlag = db.open();
    // Reset before the fallback, so an earlier PerEmployee mode cannot outlast a reconnect; if
    // both attempts fail, the mode stays Shared.
    identity::setCurrentMode(identity::Mode::Shared);
    // An employee's own account may open only the database of its views.
    if (!connectedFlag && program == Program::Client
        && identity::isDatabaseAccessDenied(db.lastError().nativeErrorCode())) {
        db.setDatabaseName(identity::kEmployeeDatabase);
        connectedFlag = db.open();
        if (connectedFlag)
            identity::setCurrentMode(identity::Mode::PerEmployee);
    }

    // Tested after both attempts, so a denied first try that the fallback makes good shows no
    // warning.
    if (!connectedFlag) {
        showMessage(BoxKind::Warning, parent, QStringLiteral("Database Error"),
                    program == Program::Client
                        ? QStringLiteral("Could not connect to database server, pls check your connection...")
                        : QStringLiteral("Could not connect to database, pls check..."));
    }
    return connectedFlag;
}

bool isDatabaseConnected() { return connectedFlag; }

} // namespace quillon
