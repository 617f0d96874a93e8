#include "database_connection.h"

#include "platform_seams.h"

#include <QSqlDatabase>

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
    db.setDatabaseName(QStringLiteral("HelpDesk"));
    db.setUserName(settings.userName);
    db.setPassword(settings.password);
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_RECONNECT=1"));
    connectedFlag = db.open();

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
