/*
 * Checks whether a database server can be reached over TLS with an acceptable certificate, and
 * turns TLS settings into the driver's option string. The check speaks just enough of the MariaDB
 * protocol to get to the handshake: it reads the greeting packet, looks for the TLS capability
 * bit, sends a TLS request and then lets QSslSocket take over. It stops there, without sending a
 * login. Both paths load the CA file through the same reader, so an unreadable file is reported
 * before either a driver option or a connection is made.
 */
#include "server_tls.h"

#include "mariadb_driver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QtEndian>

namespace quillon {

namespace {
// Capability bits of the server's greeting and of our TLS request.
constexpr quint32 kClientProtocol41 = 0x00000200;
constexpr quint32 kClientSsl = 0x00000800;
constexpr quint32 kClientSecureConnection = 0x00008000;
constexpr quint8 kUtf8mb4GeneralCi = 45;
constexpr int kMaxGreeting = 1 << 16;

// Bytes accumulate in the socket's buffer until enough are there, so a true result means a read of
// that size is complete. Data already buffered counts even if the deadline has passed.
bool waitFor(QSslSocket &socket, qint64 bytes, const QDeadlineTimer &deadline)
{
    while (socket.bytesAvailable() < bytes) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return true;
}

// One protocol packet's payload; empty with `why` set on failure.
QByteArray readPacket(QSslSocket &socket, const QDeadlineTimer &deadline, QString *why)
{
    if (!waitFor(socket, 4, deadline)) {
        *why = QStringLiteral("no greeting from the server: %1").arg(socket.errorString());
        return {};
    }
    const QByteArray header = socket.read(4);
    // The header is a 3-byte little-endian length and a sequence number, which is ignored here:
    // bytes 4a 00 00 give 74.
    const qint64 length = quint8(header[0]) | quint8(header[1]) << 8 | quint8(header[2]) << 16;
    // Three bytes can announce almost 16 MiB, so the cap limits what an unknown peer can make us
    // wait for and buffer. Zero is refused because an empty result means failure to the caller.
    if (length == 0 || length > kMaxGreeting) {
        *why = QStringLiteral("the server's greeting is not a database greeting");
        return {};
    }
    if (!waitFor(socket, length, deadline)) {
        *why = QStringLiteral("the server's greeting was cut short: %1").arg(socket.errorString());
        return {};
    }
    return socket.read(length);
}

// The server's capability flags, or why it cannot do TLS.
bool serverOffersTls(const QByteArray &greeting, QString *why, int *serverError)
{
    // The payload must not be empty; the caller checks that before calling.
    if (quint8(greeting.at(0)) == 0xff) {
        if (greeting.size() >= 3)
            *serverError = qFromLittleEndian<quint16>(greeting.constData() + 1);
        // An error before the handshake: code, then (maybe) "#" and a state, then the text.
        QByteArray text = greeting.mid(3);
        // The marker and its five-character state make six bytes to drop.
        if (text.startsWith('#'))
            text = text.mid(6);
        *why = QStringLiteral("the server refused the session: %1").arg(QString::fromUtf8(text));
        return false;
    }
    const qsizetype versionEnd = greeting.indexOf('\0', 1);
    // version string, connection id (4), first scramble part (8), filler (1), lower capabilities (2)
    const qsizetype capabilitiesAt = versionEnd + 1 + 4 + 8 + 1;
    // A missing terminator gives -1, which would still yield a plausible offset of 13, hence the
    // separate test. With an 8-character version the terminator is at 9 and the flags at 23, so at
    // least 25 bytes are needed.
    if (quint8(greeting.at(0)) != 10 || versionEnd < 0 || greeting.size() < capabilitiesAt + 2) {
        *why = QStringLiteral("the server's greeting is not a database greeting");
        return false;
    }
    const quint16 capabilities = qFromLittleEndian<quint16>(greeting.constData() + capabilitiesAt);
    // The TLS bit lies in the lower 16 flags, so the upper half, sent later in the greeting, need
    // not be read.
    if (!(capabilities & kClientSsl)) {
        *why = QStringLiteral("the server does not offer TLS");
        return false;
    }
    return true;
}

// A login packet cut off before the user name: flags (4), maximum packet size (4), character set
// (1) and 23 zero bytes make the 32-byte payload after the 4-byte header.
QByteArray tlsRequest()
{
    QByteArray packet(4 + 32, '\0');
    packet[0] = 32; // payload length, then sequence number 1
    packet[3] = 1;
    qToLittleEndian<quint32>(kClientProtocol41 | kClientSsl | kClientSecureConnection, packet.data() + 4);
    qToLittleEndian<quint32>(1u << 24, packet.data() + 8);
    packet[12] = char(kUtf8mb4GeneralCi);
    return packet;
}

QString describe(const QSslCertificate &certificate)
{
    const auto name = [](const QStringList &parts) {
        return parts.isEmpty() ? QStringLiteral("(no name)") : parts.join(QLatin1String(", "));
    };
    // The multi-argument arg() substitutes in one pass, so a "%1" inside a certificate's name
    // stays plain text.
    return QStringLiteral("certificate for %1 issued by %2, %3")
        .arg(name(certificate.subjectInfo(QSslCertificate::CommonName)),
             name(certificate.issuerInfo(QSslCertificate::CommonName)), certificateFingerprint(certificate));
}
} // namespace

// Either pointer may be null; on failure the list is left untouched.
bool readCaCertificates(const QString &path, QList<QSslCertificate> *certificates, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("cannot read the CA file %1: %2").arg(path, file.errorString());
        return false;
    }
    const QList<QSslCertificate> found = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (found.isEmpty()) {
        if (why)
            *why = QStringLiteral("the CA file %1 holds no PEM certificate").arg(path);
        return false;
    }
    if (certificates)
        *certificates = found;
    return true;
}

// Yields, for example, "TLS_CA=/etc/ca.pem;TLS_VERIFY_NAME=1". On failure options is left empty,
// and why must not be null.
bool tlsConnectOptions(const TlsSettings &tls, QString *options, QString *why)
{
    options->clear();
    if (!tls.enabled()) {
        // Without either the driver refuses: clear text is never a default.
        if (tls.off)
            *options = QLatin1String(sql::kOptTls) + QStringLiteral("=OFF");
        return true;
    }
    // The driver splits its options at ';' and folds white space, so such a path would arrive changed.
    if (tls.caFile.contains(QLatin1Char(';')) || tls.caFile != tls.caFile.simplified()) {
        *why = QStringLiteral("the CA file path %1 cannot be handed to the database driver "
                              "(it holds ';' or repeated, leading or trailing blanks)")
                   .arg(tls.caFile);
        return false;
    }
    // The certificates themselves are not needed; reading them now reports a bad file before the
    // driver is involved.
    if (!readCaCertificates(tls.caFile, nullptr, why))
        return false;
    *options = QStringLiteral("%1=%2;%3=%4")
                   .arg(QLatin1String(sql::kOptTlsCa), tls.caFile, QLatin1String(sql::kOptTlsVerifyName),
                        tls.verifyHostName ? QStringLiteral("1") : QStringLiteral("0"));
    return true;
}

bool settingsTlsConnectOptions(const ConnectionSettings &settings, QString *options, QString *why)
{
    // Works on a copy, so the caller's settings keep the path as written while the resolved one is
    // checked and passed on.
    TlsSettings tls = settings.tls;
    tls.caFile = resolveSettingsPath(tls.caFile);
    return tlsConnectOptions(tls, options, why);
}

// Fills the result stage by stage, so a failure still shows how far it got: reached after the TCP
// connection, serverError if the server refused with a code, certificate after the handshake
// attempt.
ServerCertificateCheck checkServerCertificate(const QString &host, quint16 port, const TlsSettings &tls,
                                              int timeoutMs)
{
    ServerCertificateCheck result;
    QList<QSslCertificate> authorities;
    if (tls.enabled() && !readCaCertificates(tls.caFile, &authorities, &result.reason))
        return result;

    QSslSocket socket;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Only the named authority is trusted, never the system's list.
    configuration.setCaCertificates(authorities);
    configuration.setPeerVerifyMode(tls.enabled() ? QSslSocket::VerifyPeer : QSslSocket::VerifyNone);
    socket.setSslConfiguration(configuration);

    QStringList refusals;
    // Runs while waitForEncrypted is waiting, and collects the errors that the settings do not
    // excuse.
    QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&](const QList<QSslError> &errors) {
        for (const QSslError &error : errors) {
            if (error.error() == QSslError::HostNameMismatch && !tls.verifyHostName)
                continue;
            refusals << error.errorString();
        }
        // Ignoring applies to all errors at once, so it is allowed only if none counted. With name
        // checking off, a mismatch alone passes, but a mismatch plus an untrusted issuer leaves
        // one refusal and the handshake fails.
        if (refusals.isEmpty())
            socket.ignoreSslErrors();
    });

    // One budget for all steps: if connecting takes 1200 of 5000 ms, 3800 remain for greeting and
    // handshake.
    const QDeadlineTimer deadline(timeoutMs);
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        result.reason = QStringLiteral("cannot reach %1:%2: %3").arg(host).arg(port).arg(socket.errorString());
        return result;
    }
    result.reached = true;
    const QByteArray greeting = readPacket(socket, deadline, &result.reason);
    if (greeting.isEmpty() || !serverOffersTls(greeting, &result.reason, &result.serverError))
        return result;
    // The request must go out in clear before encryption starts, because the server expects this
    // packet before any TLS bytes.
    socket.write(tlsRequest());
    socket.startClientEncryption();
    // An expired deadline gives 0, raised here to a 1 ms wait.
    const bool encrypted = socket.waitForEncrypted(int(qMax<qint64>(1, deadline.remainingTime())));
    // Taken whatever the outcome, so that a refused certificate can be described in the reason.
    result.certificate = socket.peerCertificate();
    if (encrypted && refusals.isEmpty()) {
        result.ok = true;
    } else {
        result.reason = refusals.isEmpty() ? QStringLiteral("TLS handshake failed: %1").arg(socket.errorString())
                                           : refusals.join(QLatin1String("; "));
        if (!result.certificate.isNull())
            result.reason += QStringLiteral(" (%1)").arg(describe(result.certificate));
    }
    socket.abort();
    return result;
}

// The 32 digest bytes become upper-case hex pairs joined by colons, 95 characters after the
// prefix.
QString certificateFingerprint(const QSslCertificate &certificate)
{
    const QByteArray digest = certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper();
    return QStringLiteral("sha256 Fingerprint=") + QString::fromLatin1(digest);
}

} // namespace quillon
