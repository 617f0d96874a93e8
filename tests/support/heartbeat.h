#pragma once

#include <QElapsedTimer>
#include <QTimer>

namespace testsupport {

// A 50 ms beat on the test's thread that keeps its longest gap: a window waiting on the network
// shows as a gap of seconds, one that keeps answering as a gap near the beat.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_longest = qMax(m_longest, m_clock.elapsed() - m_last);
            m_last = m_clock.elapsed();
        });
        m_timer.start(50);
    }
    void stop() { m_timer.stop(); }
    qint64 longestGap() const { return m_longest; }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace testsupport
