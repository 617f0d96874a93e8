#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <functional>

namespace testsupport {

// Passes TCP sessions from a loopback address of its own to 127.0.0.1:targetPort and
// keeps every byte that went through, both ways: what someone on the wire would see.
// Runs its own thread, so a connection the test's thread makes in a blocking call
// still gets through. It can also play the attacker between desktop and server.
class TcpRelay : public QThread
{
public:
    enum class Mode {
        Pass,
        StripTls, // clears the TLS capability in the server's greeting, as a downgrade attack does
    };

    TcpRelay(const QHostAddress &listenAddress, quint16 targetPort, Mode mode = Mode::Pass);
    ~TcpRelay() override;

    // Starts listening; false when the address cannot be bound.
    bool begin();
    quint16 port() const { return m_port; }
    QByteArray captured() const;
    // What the desktop sent, alone.
    QByteArray fromClient() const;
    int connections() const;
    // For sessions made from now on.
    void setMode(Mode mode) { m_mode = mode; }
    // While set, nothing passes either way and nothing is closed: a link that drops every packet.
    void setDropping(bool dropping) { m_dropping = dropping; }
    // The link breaks at the server's answer to the desktop's `requests`-th packet from now:
    // the request reached the server and was done there, its answer is lost and the session
    // is cut (a node lost between a commit and its answer).
    void cutAtAnswerTo(int requests)
    {
        m_cut = false;
        m_requestsBeforeCut = requests;
    }
    bool cutDone() const { return m_requestsBeforeCut == 0 && m_cut; }
    // Runs on the relay's thread when the link breaks, before the desktop notices.
    void setOnCut(std::function<void()> onCut)
    {
        QMutexLocker lock(&m_mutex);
        m_onCut = std::move(onCut);
    }

protected:
    void run() override;

private:
    QHostAddress m_listenAddress;
    quint16 m_targetPort;
    std::atomic<Mode> m_mode;
    std::atomic_bool m_dropping{false};
    std::atomic_int m_requestsBeforeCut{-1};
    std::atomic_bool m_cut{false};
    std::function<void()> m_onCut;
    int m_connections = 0;
    QByteArray m_fromClient;
    quint16 m_port = 0;
    QSemaphore m_ready;
    mutable QMutex m_mutex;
    QByteArray m_captured;
};

} // namespace testsupport
