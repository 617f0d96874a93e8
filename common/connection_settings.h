#pragma once

#include "program.h"

#include <QByteArray>
#include <QString>

namespace quillon {

// The database connection as held in memory after loading setting/setting.json.
struct ConnectionSettings {
    QString host;
    int port = 0;
    QString portText;
    QString userName;
    QString password; // descrambled
};

// XOR with the build's 15-character key; its own inverse.
QString scramblePassword(const QString &text);

// Removes /* ... */ blocks the way the settings loader does; an unterminated "/*" stays.
QString stripComments(QString text);

// Parses the file's bytes into `out`. On a JSON error `out` is left untouched,
// `error` receives the parser's text and false is returned.
bool parseConnectionSettings(const QByteArray &bytes, ConnectionSettings &out, QString *error = nullptr);

// The indented JSON document a save writes (all four members as strings).
QByteArray serializeConnectionSettings(const QString &host, const QString &password,
                                       const QString &port, const QString &userName);

// setting/ beside the executable; tests may point it elsewhere.
QString settingsDirectory();
void setSettingsDirectoryOverride(const QString &directory);
QString settingsFilePath();

// The process's loaded settings.
ConnectionSettings &connectionSettings();

// Reads settingsFilePath() into connectionSettings(); failures keep the previous values.
void loadConnectionSettings(Program program);

} // namespace quillon
