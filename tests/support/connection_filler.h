#pragma once

#include "test_database.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

// Fills the test server's connection limit with sessions of a program account, as a full office
// does, and gives slots back one by one. The server's own limit is lowered for the while (the
// administrator still gets in on the one extra slot the server keeps for it) and restored after.
class ConnectionFiller
{
public:
    explicit ConnectionFiller(testsupport::Account account, int spare = 0)
    {
        m_limit = testsupport::adminScalar(QStringLiteral("SELECT @@GLOBAL.max_connections")).toInt();
        const int used = testsupport::adminScalar(QStringLiteral(
                             "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                             "WHERE VARIABLE_NAME = 'THREADS_CONNECTED'"))
                             .toInt();
        testsupport::adminExec(QStringLiteral("SET GLOBAL max_connections = %1").arg(used + 4 + spare));
        for (int i = 0; i < 64; ++i) {
            const QString name = QStringLiteral("filler_%1").arg(i);
            const QSqlDatabase db = testsupport::openConnection(name, account);
            m_refusal = db.lastError().nativeErrorCode().toInt();
            if (!db.isOpen()) {
                QSqlDatabase::removeDatabase(name);
                break;
            }
            m_names << name;
        }
    }
    ~ConnectionFiller()
    {
        while (!m_names.isEmpty())
            freeOne();
        testsupport::adminExec(QStringLiteral("SET GLOBAL max_connections = %1").arg(m_limit));
    }
    ConnectionFiller(const ConnectionFiller &) = delete;
    ConnectionFiller &operator=(const ConnectionFiller &) = delete;

    // The native code that stopped the filling: 1040 when the limit was reached.
    int refusal() const { return m_refusal; }
    int held() const { return int(m_names.size()); }

    void freeOne()
    {
        const QString name = m_names.takeLast();
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }

private:
    int m_limit = 0;
    int m_refusal = 0;
    QStringList m_names;
};
