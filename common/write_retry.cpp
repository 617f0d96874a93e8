/*
 * Decides after a failed write whether to try again, and sleeps before saying yes. Both again()
 * overloads end in pause(), which counts the failure, draws a pause and compares it with what is
 * left of the budget that began in the constructor.
 */
#include "write_retry.h"

#include "mariadb_driver.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlError>
#include <QThread>

#include <algorithm>

namespace quillon::sql {

WriteRetry::WriteRetry() : WriteRetry(Schedule{}) {}

WriteRetry::WriteRetry(const Schedule &schedule, Seams seams) : m_schedule(schedule), m_seams(std::move(seams))
{
    if (!m_seams.now)
        m_seams.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!m_seams.sleep)
        m_seams.sleep = [](int ms) { QThread::msleep(ulong(ms)); };
    if (!m_seams.random)
        m_seams.random = [] { return QRandomGenerator::global()->generateDouble(); };
    m_start = m_seams.now();
}

bool WriteRetry::again(const QSqlError &error) { return again(error.nativeErrorCode()); }

// An error off the list stops here, before pause() counts it or sleeps.
bool WriteRetry::again(const QString &nativeCode) { return isRetryableError(nativeCode) && pause(); }

bool WriteRetry::pause()
{
    ++m_failed;
    // Doubling from the first pause up to the longest; the pause is drawn from its upper half.
    const qint64 ceiling = std::min<qint64>(m_schedule.longestPauseMs,
                                            qint64(m_schedule.firstPauseMs) << std::min(m_failed - 1, 20));
    // By default the third failure has a ceiling of 400, so the pause is 200 to 399 ms.
    const int pause = int(ceiling / 2 + qint64(m_seams.random() * double(ceiling - ceiling / 2)));
    const qint64 left = m_schedule.budgetMs - (m_seams.now() - m_start);
    if (left <= pause)
        return false;
    m_seams.sleep(pause);
    return true;
}

} // namespace quillon::sql
