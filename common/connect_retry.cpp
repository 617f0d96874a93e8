#include "connect_retry.h"

#include "database_session.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QTimer>

#include <algorithm>

namespace quillon {

ConnectRetry::ConnectRetry(Program program, QObject *parent, Schedule schedule)
    : QObject(parent), m_program(program), m_schedule(schedule), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setObjectName(QStringLiteral("timer_ConnectRetry"));
    connect(m_timer, &QTimer::timeout, this, &ConnectRetry::attempt);
}

bool ConnectRetry::startIfTransient()
{
    if (!passesByItself(lastConnectionError().nativeErrorCode().toInt())) {
        stop();
        return false;
    }
    if (!m_timer->isActive()) {
        m_failures = 0;
        schedule();
    }
    return true;
}

void ConnectRetry::stop()
{
    m_timer->stop();
    m_status.clear();
}

bool ConnectRetry::isActive() const { return m_timer->isActive(); }

int ConnectRetry::delayMs(const Schedule &schedule, int failures, double unit)
{
    const int doublings = std::clamp(failures - 1, 0, 20);
    const qint64 base = std::min<qint64>(qint64(schedule.firstMs) << doublings, schedule.capMs);
    return int(base / 2 + qint64(unit * double(base / 2)));
}

bool ConnectRetry::passesByItself(int nativeCode)
{
    switch (nativeCode) {
    case 1040: // too many connections
    case 1203: // the account's own connection limit
    case 1047: // a cluster node not yet serving
    case 1053: // shutting down
    case 1927: // killed by a restart
    case 2002: // no socket / refused
    case 2003: // no server answers
    case 2006: // gone
    case 2013: // lost during the handshake
    case 2055: // lost (extended)
        return true;
    default:
        return false;
    }
}

void ConnectRetry::schedule()
{
    ++m_failures;
    const int delay = delayMs(m_schedule, m_failures, QRandomGenerator::global()->generateDouble());
    const QString reason = lastConnectionRefusal();
    m_status = QStringLiteral("no database connection%1; trying again in %2 s")
                   .arg(reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason))
                   .arg((delay + 999) / 1000);
    m_timer->start(delay);
    emit waiting(m_status);
}

void ConnectRetry::attempt()
{
    // Before a staff member signs in there is no account to open the console's session with: it
    // waits for the server to answer, as it did at start.
    const bool opened = m_program == Program::Console && signedInAccount().isEmpty()
                            ? serverAnswers(connectionSettings(), nullptr)
                            : openDatabase(m_program);
    if (opened) {
        m_status.clear();
        emit connected();
        return;
    }
    if (!passesByItself(lastConnectionError().nativeErrorCode().toInt())) {
        m_status = QStringLiteral("no database connection (%1)").arg(lastConnectionRefusal());
        emit waiting(m_status);
        return;
    }
    schedule();
}

} // namespace quillon
