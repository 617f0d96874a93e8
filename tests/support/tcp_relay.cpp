/*
 * Forwards TCP sessions to a port on the local host from a thread of its own, recording the bytes
 * and, when asked, clearing the TLS flag, dropping traffic or cutting a session. run() owns the
 * listening server and its sockets, whose handlers run in that thread's event loop. The test's
 * thread steers them through atomics and reads the records under m_mutex. begin() has to return
 * true before port() is of use.
 */
#include "tcp_relay.h"

#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace testsupport {

namespace {
constexpr quint16 kClientSsl = 0x0800;

// Clears the TLS bit of a complete greeting packet at the head of `bytes`; false while it is incomplete.
bool stripTls(QByteArray &bytes)
{
    if (bytes.size() < 4)
        return false;
    // A packet opens with a three-byte little-endian payload length and a sequence byte, so the
    // whole is 4 + length bytes.
    const qsizetype length = quint8(bytes[0]) | quint8(bytes[1]) << 8 | quint8(bytes[2]) << 16;
    if (bytes.size() < 4 + length)
        return false;
    const qsizetype versionEnd = bytes.indexOf('\0', 5);
    // After the version's NUL come a 4-byte connection id, 8 scramble bytes and a filler, then the
    // low capability bytes. A version of 5 characters has its NUL at 10 and the flags at 24.
    const qsizetype at = versionEnd + 1 + 4 + 8 + 1;
    if (versionEnd > 0 && at + 2 <= 4 + length) {
        const quint16 capabilities = quint8(bytes[at]) | quint8(bytes[at + 1]) << 8;
        const quint16 stripped = capabilities & ~kClientSsl;
        bytes[at] = char(stripped & 0xff);
        bytes[at + 1] = char(stripped >> 8);
    }
    return true;
}
} // namespace

TcpRelay::TcpRelay(const QHostAddress &listenAddress, quint16 targetPort, Mode mode)
    : m_listenAddress(listenAddress), m_targetPort(targetPort), m_mode(mode)
{
}

TcpRelay::~TcpRelay()
{
    // The handlers use the members, so the thread has to end before those are destroyed.
    quit();
    wait();
}

bool TcpRelay::begin()
{
    start();
    // Waits until run() has tried to listen, which also makes its write to m_port visible here.
    m_ready.acquire();
    return m_port != 0;
}

QByteArray TcpRelay::captured() const
{
    QMutexLocker lock(&m_mutex);
    return m_captured;
}

QByteArray TcpRelay::fromClient() const
{
    QMutexLocker lock(&m_mutex);
    return m_fromClient;
}

int TcpRelay::connections() const
{
    QMutexLocker lock(&m_mutex);
    return m_connections;
}

void TcpRelay::run()
{
    QTcpServer server;
    if (server.listen(m_listenAddress, 0))
        m_port = server.serverPort();
    // Released on failure too, or begin() would wait forever.
    m_ready.release();
    if (m_port == 0)
        return;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        while (QTcpSocket *inside = server.nextPendingConnection()) {
            {
                QMutexLocker lock(&m_mutex);
                ++m_connections;
            }
            auto *outside = new QTcpSocket(inside);
            // Writes made while the second leg still connects are held and sent once it is up.
            outside->connectToHost(QHostAddress::LocalHost, m_targetPort);
            auto greeting = std::make_shared<QByteArray>();
            // The mode is read once per session. Shared pointers let the handlers, which capture
            // by copy, change the same state.
            auto greeted = std::make_shared<bool>(m_mode != Mode::StripTls);
            const auto pass = [this](QTcpSocket *from, QTcpSocket *to, bool fromClient) {
                const QByteArray bytes = from->readAll();
                if (m_dropping)
                    return;
                {
                    QMutexLocker lock(&m_mutex);
                    m_captured += bytes;
                    if (fromClient)
                        m_fromClient += bytes;
                }
                to->write(bytes);
            };
            QObject::connect(inside, &QTcpSocket::readyRead, inside, [=] {
                // Counts chunks read from the client, whatever session they belong to. After
                // cutAtAnswerTo(2) the first chunk leaves 1 and its answer passes; the second
                // leaves 0 and its answer is cut. -1 means no cut is set.
                if (m_requestsBeforeCut > 0)
                    --m_requestsBeforeCut;
                pass(inside, outside, true);
            });
            QObject::connect(outside, &QTcpSocket::readyRead, inside, [=] {
                // The counter stays at 0 after a cut, so m_cut is what lets later sessions
                // through.
                if (*greeted && m_requestsBeforeCut == 0 && !m_cut) {
                    outside->readAll();
                    m_cut = true;
                    std::function<void()> onCut;
                    {
                        // Copied out so that the callback runs unlocked and can itself call
                        // captured() or setOnCut().
                        QMutexLocker lock(&m_mutex);
                        onCut = m_onCut;
                    }
                    if (onCut)
                        onCut();
                    inside->abort();
                    return;
                }
                if (*greeted) {
                    pass(outside, inside, false);
                    return;
                }
                *greeting += outside->readAll();
                if (!stripTls(*greeting))
                    return;
                *greeted = true;
                {
                    QMutexLocker lock(&m_mutex);
                    m_captured += *greeting;
                }
                inside->write(*greeting);
            });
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
