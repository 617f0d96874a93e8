#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

namespace testsupport {

// Passes TCP sessions from a loopback address of its own to 127.0.0.1:targetPort and
// keeps every byte that went through, both ways: what someone on the wire would see.
// Runs its own thread, so a connection the test's thread makes in a blocking call
// still gets through.
class TcpRelay : public QThread
{
public:
    TcpRelay(const QHostAddress &listenAddress, quint16 targetPort);
    ~TcpRelay() override;

    // Starts listening; false when the address cannot be bound.
    bool begin();
    quint16 port() const { return m_port; }
    QByteArray captured() const;

protected:
    void run() override;

private:
    QHostAddress m_listenAddress;
    quint16 m_targetPort;
    quint16 m_port = 0;
    QSemaphore m_ready;
    mutable QMutex m_mutex;
    QByteArray m_captured;
};

} // namespace testsupport
