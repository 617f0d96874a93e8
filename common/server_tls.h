#pragma once

#include "connection_settings.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace quillon {

// The certificates in a PEM file; false (with the reason) when it cannot be read or holds none.
bool readCaCertificates(const QString &path, QList<QSslCertificate> *certificates, QString *why = nullptr);

// The database driver's connect options for `tls` (its CA file already resolved); empty when the
// settings name no authority and do not turn TLS off, which the driver refuses. False, with the reason, for a CA path the driver's option list cannot carry.
bool tlsConnectOptions(const TlsSettings &tls, QString *options, QString *why);
// The same for a settings file's TLS members, its CA path read from the settings folder.
bool settingsTlsConnectOptions(const ConnectionSettings &settings, QString *options, QString *why);

struct ServerCertificateCheck {
    bool ok = false;
    QString reason;              // why not, when !ok
    QSslCertificate certificate; // what the server presented, when the handshake got that far
    bool reached = false;        // something accepted the TCP connection
    int serverError = 0;         // the error code the server sent instead of its greeting (1040: full)
};

// Asks the database server for TLS the way its clients do and completes the handshake, nothing
// more (no sign-in). With a CA file the certificate must chain to it and, when verifyHostName,
// name `host`; without one nothing is checked and the certificate is only read.
ServerCertificateCheck checkServerCertificate(const QString &host, quint16 port, const TlsSettings &tls,
                                              int timeoutMs);

// "sha256 Fingerprint=AB:CD:...", the form `openssl x509 -noout -fingerprint -sha256` prints.
QString certificateFingerprint(const QSslCertificate &certificate);

} // namespace quillon
