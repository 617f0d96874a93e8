#include "tcp_relay.h"

#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

namespace testsupport {

TcpRelay::TcpRelay(const QHostAddress &listenAddress, quint16 targetPort)
    : m_listenAddress(listenAddress), m_targetPort(targetPort)
{
}

TcpRelay::~TcpRelay()
{
    quit();
    wait();
}

bool TcpRelay::begin()
{
    start();
    m_ready.acquire();
    return m_port != 0;
}

QByteArray TcpRelay::captured() const
{
    QMutexLocker lock(&m_mutex);
    return m_captured;
}

void TcpRelay::run()
{
    QTcpServer server;
    if (server.listen(m_listenAddress, 0))
        m_port = server.serverPort();
    m_ready.release();
    if (m_port == 0)
        return;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        while (QTcpSocket *inside = server.nextPendingConnection()) {
            auto *outside = new QTcpSocket(inside);
            // Writes made while the second leg still connects are held and sent once it is up.
            outside->connectToHost(QHostAddress::LocalHost, m_targetPort);
            const auto pass = [this](QTcpSocket *from, QTcpSocket *to) {
                const QByteArray bytes = from->readAll();
                {
                    QMutexLocker lock(&m_mutex);
                    m_captured += bytes;
                }
                to->write(bytes);
            };
            QObject::connect(inside, &QTcpSocket::readyRead, inside, [=] { pass(inside, outside); });
            QObject::connect(outside, &QTcpSocket::readyRead, inside, [=] { pass(outside, inside); });
            QObject::connect(inside, &QTcpSocket::disconnected, inside, [=] {
                outside->disconnectFromHost();
                inside->deleteLater();
            });
            QObject::connect(outside, &QTcpSocket::disconnected, inside, [=] { inside->disconnectFromHost(); });
        }
    });
    exec();
}

} // namespace testsupport
