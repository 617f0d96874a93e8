#pragma once

#include <QString>

#include <functional>

class QSqlError;

namespace quillon::sql {

// Paces the attempts of one write through a cluster's passing faults (sql::isRetryableError):
// each failed attempt is followed by a growing pause with jitter, so desktops that lost the
// same node do not all come back at the same moment, and the attempts stop once the time
// allowed is spent. The write itself must be safe to send again. The caller waits on the
// thread that writes; the person is told once, after the last attempt, not per attempt.
class WriteRetry
{
public:
    struct Schedule {
        int firstPauseMs = 100;
        int longestPauseMs = 1000;
        // From the first attempt's start: covers a node's death (the cluster's suspect time and
        // the proxy's check) with room to spare, and is short enough for a person to wait out.
        int budgetMs = 6000;
    };
    // Tests replace the clock (milliseconds) and the pause.
    struct Seams {
        std::function<qint64()> now;
        std::function<void(int ms)> sleep;
        std::function<double()> random; // in [0, 1)
    };

    WriteRetry();
    explicit WriteRetry(const Schedule &schedule, Seams seams = {});

    // After a failed attempt: true when another one is worth sending (the error is on the list
    // and time is left), after the pause before it.
    bool again(const QSqlError &error);
    bool again(const QString &nativeCode);
    // The same for a failure the caller has already found retryable.
    bool pause();

    int attempts() const { return m_failed + 1; }

private:
    Schedule m_schedule;
    Seams m_seams;
    qint64 m_start = 0;
    int m_failed = 0;
};

} // namespace quillon::sql
