/*
 * Sends and receives short chat texts as single UDP datagrams and formats the lines that report
 * them. Outgoing text and sender name are joined into one payload; incoming payloads are split
 * again and returned with the address they came from, not yet verified. One socket serves both
 * directions, and binding it also enlarges its receive buffer. The port used for binding is also
 * the destination port, so both ends must agree on it.
 */
#include "chat_endpoint.h"

#include "system_seams.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#endif

namespace quillon::chat {

namespace {
// 0 means no override. It is shared by the whole process, and a change affects later sends at once
// but a bound socket only when it is bound again.
quint16 portOverride = 0;

// Call it after a successful bind, when the socket has a descriptor to set options on.
void raiseReceiveBuffer(QUdpSocket *socket)
{
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
#ifdef Q_OS_LINUX
    // The kernel caps the request at net.core.rmem_max; a privileged process may go past the cap.
    if (socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt() < kReceiveBufferBytes) {
        // The result is not examined: without the privilege this call fails and the capped size
        // stays in force.
        const int size = kReceiveBufferBytes;
        ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    }
#endif
}
} // namespace

quint16 chatPort() { return portOverride ? portOverride : kChatPort; }

void setChatPortOverride(quint16 port) { portOverride = port; }

QByteArray buildPayload(const QString &message, const QString &senderName)
{
    return (message + kSeparator + senderName).toUtf8();
}

ParsedPayload parsePayload(const QByteArray &payload)
{
    const qsizetype nul = payload.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? payload : payload.left(nul));
    // The fields are taken from the end. "hi///Ann" gives the message "hi" and the sender "Ann";
    // "a///b///Ann" gives "b" and "Ann". "hi///" still counts as having a sender, with an empty
    // name.
    const QStringList parts = text.split(kSeparator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    ParsedPayload parsed;
    if (parts.size() < 2) {
        parsed.message = text;
        return parsed;
    }
    parsed.hasSender = true;
    parsed.senderName = parts.last();
    parsed.message = parts.at(parts.size() - 2);
    return parsed;
}

QString lineTime(const QTime &time) { return time.toString(Qt::TextDate); }

QString sentLine(const QString &peerName, const QString &message, const QTime &time)
{
    // Qt::TextDate writes the time as HH:mm:ss, giving for example "[To Ann-14:05:09]: hi".
    return QStringLiteral("[To ") + peerName + QLatin1Char('-') + lineTime(time) + QStringLiteral("]: ")
           + message;
}

QString receivedLine(const QString &senderName, const QString &message, const QTime &time)
{
    return QStringLiteral("[From ") + senderName + QLatin1Char('-') + lineTime(time)
           + QStringLiteral("]: ") + message;
}

QString sendFailureLine(const QString &peerName, const QString &destination, const QString &error)
{
    return QStringLiteral("Sorry, failure to send message to %1 (%2): %3").arg(peerName, destination, error);
}

QString ReceivedMessage::displayName() const
{
    if (!payload.hasSender)
        return kUnknownSender;
    // The mark becomes part of the name, so views that key on it keep a claimed "Ann" apart from
    // the verified one.
    return verified ? payload.senderName : payload.senderName + kUnverifiedMark;
}

ChatEndpoint::ChatEndpoint(QObject *parent)
    : QObject(parent)
    , m_socket(new QUdpSocket(this))
{
}

bool ChatEndpoint::isBound() const { return m_socket->state() == QAbstractSocket::BoundState; }

QStringList ChatEndpoint::bindChatPort(const BindStyle &style, const BindIdentity &identity)
{
    QStringList lines;
    if (style.logIdentity) {
        lines << QStringLiteral("Local Hostname: ") + identity.hostName
              << QStringLiteral("Login Username: ") + identity.userName
              << QStringLiteral("IP Address    : ") + identity.addressText.trimmed();
    }
    // The socket must leave its bound state before it can be bound again. Both pauses run even on
    // the first bind, so the call takes at least twice pauseMs if the pauses block.
    m_socket->abort();
    pauseMs(style.pauseMs);
    m_socket->close();
    pauseMs(style.pauseMs);

    const quint16 port = chatPort();
    if (m_socket->bind(QHostAddress::AnyIPv4, port)) {
        raiseReceiveBuffer(m_socket);
        lines << QStringLiteral("**Succeeded bind port: ") + QString::number(m_socket->localPort())
                     + (style.consoleOutcome ? QStringLiteral(" at all IPv4 Addresses**")
                                             : QStringLiteral("**"));
    } else {
        // Reports the requested port, since a socket that failed to bind has no local port to
        // show.
        lines << QStringLiteral("**Failure to bind port: ") + QString::number(port) + QStringLiteral("**");
    }
    return lines;
}

SendResult ChatEndpoint::send(const QString &message, const QString &senderName, const QString &destination)
{
    const QHostAddress address(destination.trimmed());
    // QHostAddress parses literal addresses and looks up no names, so a host name ends up null
    // here. IPv6 is refused because the socket is bound to IPv4 only.
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol)
        return {false, QStringLiteral("invalid peer address")};
    const QByteArray payload = buildPayload(message, senderName);
    const qint64 written = m_socket->writeDatagram(payload, address, chatPort());
    // writeDatagram returns -1 on failure. Success means the local socket took the datagram, not
    // that the peer received it.
    if (written != payload.size())
        return {false, m_socket->errorString()};
    return {true, {}};
}

QList<ReceivedMessage> ChatEndpoint::readPending()
{
    QList<ReceivedMessage> messages;
    // Drains the queue completely, because QUdpSocket does not signal readyRead again while an
    // announced datagram remains unread.
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.isValid())
            break; // a read error: stop rather than spin on the same datagram
        ReceivedMessage received;
        received.payload = parsePayload(datagram.data());
        received.sender = datagram.senderAddress();
        received.senderPort = static_cast<quint16>(datagram.senderPort());
        messages.append(received);
    }
    return messages;
}

} // namespace quillon::chat
