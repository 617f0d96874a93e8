/*
 * Answers requests from a table of canned responses and notes each path. onConnection() hooks up a
 * socket; onReadable() gathers bytes until the request head is whole, then replies and closes, so
 * a connection serves one request. A stalling response parks its second half in m_stalled, where
 * release() picks it up. start() has to succeed before base() and url() hold a usable port.
 */
#include "http_test_server.h"

#include <QHostAddress>
#include <QTcpSocket>

HttpTestServer::HttpTestServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpTestServer::onConnection);
}

// Port 0 lets the system pick a free port, so test runs side by side don't collide.
bool HttpTestServer::start() { return m_server.listen(QHostAddress::LocalHost, 0); }

QString HttpTestServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

QUrl HttpTestServer::url(const QString &path) const { return QUrl(base() + path, QUrl::TolerantMode); }

void HttpTestServer::setResponse(const QString &path, const Response &response)
{
    m_responses.insert(path, response);
}

void HttpTestServer::clear()
{
    m_responses.clear();
    requests.clear();
}

void HttpTestServer::release()
{
    // Emptying the member first means a second release() finds nothing left to send.
    const QList<Stalled> stalled = std::exchange(m_stalled, {});
    for (const Stalled &entry : stalled) {
        // The QPointer is null once the client has hung up and its socket was deleted.
        if (!entry.socket)
            continue;
        entry.socket->write(entry.rest);
        entry.socket->disconnectFromHost();
    }
}

void HttpTestServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_pending.remove(socket); });
    }
}

void HttpTestServer::onReadable(QTcpSocket *socket)
{
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    // The head can arrive in pieces; what came so far stays in m_pending until the blank line
    // does.
    if (end < 0)
        return;
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    buffer.remove(0, end + 4);
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
    requests << path;

    const auto found = m_responses.constFind(path);
    const Response response = found != m_responses.constEnd() ? *found : Response{404, "not found"};
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status)
                      + (response.status == 200 ? " OK" : " Error") + "\r\nContent-Type: application/octet-stream\r\n";
    if (response.sendLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";

    if (response.stall) {
        // An odd size leaves the longer part for later: of 5 bytes, 2 go now and 3 wait, while a
        // Content-Length, if sent, already names all 5.
        const int half = int(response.body.size() / 2);
        socket->write(head + response.body.left(half));
        m_stalled.append({socket, response.body.mid(half)});
        return;
    }
    socket->write(head + response.body);
    socket->disconnectFromHost();
}
