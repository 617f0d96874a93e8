#include "background_session.h"

#include "database_session.h"
#include "mariadb_driver.h"

#include <QDebug>
#include <QSqlError>

namespace quillon {

namespace {
// A check is one short statement: waiting longer than this only delays the window's close.
constexpr int kCheckTimeoutSeconds = 10;
}

BackgroundSession::BackgroundSession(const QString &connectionName, QObject *parent)
    : QObject(parent), m_worker(new QObject)
{
    // Connection names are process-wide: a second window's checks (a new sign-in while the old
    // window closes) must never close or reopen the first one's session from its own thread.
    static std::atomic_int instances{0};
    m_name = QStringLiteral("%1-%2").arg(connectionName).arg(++instances);
    m_thread.setObjectName(connectionName);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

BackgroundSession::~BackgroundSession()
{
    endWorkerThread(m_thread, m_worker, m_name);
}

bool BackgroundSession::post(std::function<void(const QSqlDatabase &)> job)
{
    if (m_busy.exchange(true))
        return false;
    QMetaObject::invokeMethod(
        m_worker,
        [this, job = std::move(job)] {
            // Never an invalid handle: a query on one would fall back to the window's connection.
            const QSqlDatabase db = session();
            if (db.isValid())
                job(db);
            m_busy = false;
        },
        Qt::QueuedConnection);
    return true;
}

QSqlDatabase BackgroundSession::session()
{
    const QString program = QString::fromLatin1(QSqlDatabase::defaultConnection);
    const int generation = sessionGeneration();
    if (!isDatabaseConnected() || !QSqlDatabase::contains(program))
        return {};
    if (generation != m_generation || !QSqlDatabase::contains(m_name)) {
        if (QSqlDatabase::contains(m_name)) {
            QSqlDatabase::database(m_name, false).close();
            QSqlDatabase::removeDatabase(m_name);
        }
        QSqlDatabase db;
        QString why;
        if (!openWorkerSession(&db, program, m_name, &why,
                               QStringLiteral("%1=%3;%2=%3")
                                   .arg(QLatin1String(sql::kOptReadTimeout), QLatin1String(sql::kOptWriteTimeout))
                                   .arg(kCheckTimeoutSeconds))) {
            qWarning().noquote() << QStringLiteral("%1: no session: %2").arg(m_name, why);
            return db;
        }
        m_generation = generation;
        return db;
    }
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    // A lost session is opened again here, on this thread, with every check of the first one.
    if (!db.isOpen())
        db.open();
    return db;
}

} // namespace quillon
