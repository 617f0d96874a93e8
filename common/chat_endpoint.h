#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>

class QUdpSocket;

// LAN chat: one datagram per message, "text///sender" in UTF-8, to UDP 8686.
namespace quillon::chat {

constexpr quint16 kChatPort = 8686;
inline const QString kSeparator = QStringLiteral("///");
// Shown in place of a name for a datagram that carries no sender field.
inline const QString kUnknownSender = QStringLiteral("(unknown sender)");
// Appended to a claimed name that the contact directory does not vouch for.
inline const QString kUnverifiedMark = QStringLiteral(" (unverified)");

// The port bound and sent to; tests move it off 8686 (0 restores the default).
quint16 chatPort();
void setChatPortOverride(quint16 port);

QByteArray buildPayload(const QString &message, const QString &senderName);

struct ParsedPayload {
    bool hasSender = false; // false: no "///" at all
    QString senderName;     // last field
    QString message;        // the field before it (or the whole text without a sender)
};
// Decodes up to the first NUL (invalid UTF-8 becomes replacement characters).
ParsedPayload parsePayload(const QByteArray &payload);

QString lineTime(const QTime &time);
QString sentLine(const QString &peerName, const QString &message, const QTime &time = QTime::currentTime());
QString receivedLine(const QString &senderName, const QString &message,
                     const QTime &time = QTime::currentTime());

// Shown instead of a sent line when the socket refused the datagram.
QString sendFailureLine(const QString &peerName, const QString &destination, const QString &error);

struct ReceivedMessage {
    ParsedPayload payload;
    QHostAddress sender;
    quint16 senderPort = 0;
    bool verified = false; // set by the contact directory check

    // The name every view shows and keys on: an unverified claim never equals a verified name.
    QString displayName() const;
};

// How a program reports its bind.
struct BindStyle {
    bool logIdentity = false;   // console: host name, user name and address lines first
    int pauseMs = 200;          // after the abort and after the close
    bool consoleOutcome = false; // " at all IPv4 Addresses" on success
};
inline constexpr BindStyle kClientBind{false, 200, false};
inline constexpr BindStyle kEngineerBind{true, 300, true};
inline constexpr BindStyle kManagerBind{true, 200, true};

struct BindIdentity {
    QString hostName;
    QString userName;
    QString addressText;
};

struct SendResult {
    bool ok = false;
    QString error;
};

// Big enough for a burst of a few thousand short messages to wait for the event loop.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

// The window's one UDP socket.
class ChatEndpoint : public QObject
{
    Q_OBJECT
public:
    explicit ChatEndpoint(QObject *parent = nullptr);

    QUdpSocket *socket() const { return m_socket; }
    bool isBound() const;

    // Aborts, closes and binds again to all IPv4 addresses; returns the report lines.
    QStringList bindChatPort(const BindStyle &style, const BindIdentity &identity = {});

    SendResult send(const QString &message, const QString &senderName, const QString &destination);

    // Every datagram waiting now, in arrival order; verified is left false.
    QList<ReceivedMessage> readPending();

private:
    QUdpSocket *m_socket;
};

} // namespace quillon::chat
