#pragma once

#include "program.h"

#include <QObject>
#include <QString>

class QTimer;

namespace quillon {

// The pauses between tries: doubling from the first to the cap.
struct RetrySchedule {
    int firstMs = 1000;
    int capMs = 30000;
};

// Opens the program's session again after a refusal that passes by itself (the server full,
// restarting, a node not yet in its cluster), on a growing pause with jitter so a whole office
// refused at once does not come back in step. It says its state in words for a status line; a
// refusal only a person can mend (password, certificate) stops it.
class ConnectRetry : public QObject
{
    Q_OBJECT

public:
    using Schedule = RetrySchedule;

    explicit ConnectRetry(Program program, QObject *parent = nullptr, Schedule schedule = {});

    // Starts trying when openDatabase()'s last refusal passes by itself; false (and idle) otherwise.
    bool startIfTransient();
    void stop();
    bool isActive() const;
    // Refused tries since the last start.
    int failures() const { return m_failures; }
    // Empty while idle.
    QString status() const { return m_status; }

    // The pause after `failures` refused tries: doubling up to the cap, the lower half of it at
    // random (`unit` in [0, 1)).
    static int delayMs(const Schedule &schedule, int failures, double unit);
    // A native error code of a refused open that goes away without anyone's help.
    static bool passesByItself(int nativeCode);

signals:
    // After every refused try; `status` says why and when the next one is.
    void waiting(const QString &status);
    void connected();

private:
    void attempt();
    void schedule();

    Program m_program;
    Schedule m_schedule;
    QTimer *m_timer;
    int m_failures = 0;
    QString m_status;
};

} // namespace quillon
