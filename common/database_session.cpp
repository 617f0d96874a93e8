#include "database_session.h"

#include "connection_settings.h"

#include <QSqlDatabase>

namespace quillon {

namespace {
bool connectedFlag = false;
} // namespace

bool openDatabase()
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
    return connectedFlag;
}

bool isDatabaseConnected() { return connectedFlag; }

} // namespace quillon
