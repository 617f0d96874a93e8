#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A tiny HTTP/1.1 server on 127.0.0.1 for tests: fixed answers per path, 404 otherwise.
// A stalled answer sends its headers and the first half of its body, then waits for release().
class HttpTestServer : public QObject
{
    Q_OBJECT
public:
    struct Response {
        int status = 200;
        QByteArray body;
        bool sendLength = true;
        bool stall = false;
    };

    explicit HttpTestServer(QObject *parent = nullptr);

    bool start();
    QUrl url(const QString &path) const; // path as sent, percent-encoding kept
    QString base() const;                // "http://127.0.0.1:<port>"

    void setResponse(const QString &path, const Response &response);
    void setBody(const QString &path, const QByteArray &body) { setResponse(path, Response{200, body}); }
    void clear();

    // Sends the rest of every stalled answer and closes those connections.
    void release();

    QStringList requests; // request paths in order of arrival

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    QHash<QTcpSocket *, QByteArray> m_pending;
    struct Stalled {
        QPointer<QTcpSocket> socket;
        QByteArray rest;
    };
    QList<Stalled> m_stalled;
};
