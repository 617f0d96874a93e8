#pragma once

#include <QString>

// The plain mariadb command-line client against the test server, as someone holding an
// account's password would use it: what the server itself allows, whatever a program does.
namespace testsupport {

struct CliLogin {
    QString user;
    QString password;
    QString database = QStringLiteral("HelpDesk");
};

struct CliRun {
    bool ok = false;   // the client ran every statement
    QString output;    // tab-separated rows, no headers
    QString error;     // the server's refusal, "ERROR nnnn ..."
};

// Runs `statements` in one session over TLS (verified against the test authority).
CliRun runMariadb(const CliLogin &who, const QString &statements);

} // namespace testsupport
