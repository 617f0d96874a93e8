#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The version record the upgrade server publishes, and the checks on what it names.
namespace quillon {

inline constexpr char kUpgradeRecordPath[] = "/quillon/quillonupgrade.json";

struct UpgradeRecord {
    QString lastestVersion;
    QString updateTime;
    QString releaseNote;
    QString url;
};

// Surrounding white space is ignored; anything that is not a JSON object gives empty values.
UpgradeRecord parseUpgradeRecord(const QByteArray &bytes);

// The record's address under `serverBase` (http or https, with or without a path of its own).
// An invalid URL is returned with `error` set when the base is unusable.
QUrl upgradeRecordUrl(const QString &serverBase, QString *error);

// The last path segment of `url` when it is safe as a plain file name inside one folder:
// not empty, not "." or "..", no separator or NUL (also not percent-encoded).
// An empty string is returned with `error` set otherwise.
QString safePackageFileName(const QUrl &url, QString *error);

} // namespace quillon
