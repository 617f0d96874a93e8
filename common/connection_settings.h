#pragma once

#include "program.h"

#include <QByteArray>
#include <QString>

namespace quillon {

// TLS towards the database server. Nothing is sent to a server without a verified TLS session
// unless the file turns encryption off explicitly ("dataBaseTls": "off"); a file with neither
// member connects to nothing and says why.
struct TlsSettings {
    QString caFile;             // the authority the server's certificate must chain to
    bool verifyHostName = true; // the certificate must also name the host the settings connect to
    bool off = false;           // an explicit session in clear, shown in the programs' titles

    bool enabled() const { return !caFile.isEmpty(); }
};

// The database connection as held in memory after loading setting/setting.json.
struct ConnectionSettings {
    QString host;
    int port = 0;
    QString portText;
    QString userName;
    QString password; // descrambled
    TlsSettings tls;
};

// XOR with the build's 15-character key; its own inverse.
QString scramblePassword(const QString &text);

// Removes /* ... */ blocks the way the settings loader does; an unterminated "/*" stays.
QString stripComments(QString text);

// Parses the file's bytes into `out`. On a JSON error `out` is left untouched,
// `error` receives the parser's text and false is returned.
bool parseConnectionSettings(const QByteArray &bytes, ConnectionSettings &out, QString *error = nullptr);

// The indented JSON document a save writes (the four connection members as strings; the TLS
// members only when a CA file is set).
QByteArray serializeConnectionSettings(const QString &host, const QString &password,
                                       const QString &port, const QString &userName,
                                       const TlsSettings &tls = {});

// Writes a settings document readable by its owner only (it holds the account's password) and
// replaces the file whole, so a failed write leaves the old one.
bool writeSettingsFile(const QString &path, const QByteArray &document);

// setting/ beside the executable; tests may point it elsewhere.
QString settingsDirectory();
void setSettingsDirectoryOverride(const QString &directory);
QString settingsFilePath();

// A relative CA file is relative to the settings folder, so it can travel beside setting.json.
QString resolveSettingsPath(const QString &path);

// The process's loaded settings.
ConnectionSettings &connectionSettings();

// Reads settingsFilePath() into connectionSettings(); failures keep the previous values.
void loadConnectionSettings(Program program);

} // namespace quillon
