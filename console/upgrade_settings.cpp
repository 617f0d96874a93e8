/*
 * Reads the upgrade group of the ini file and fills the gaps, so a caller gets an absolute
 * download folder and a positive size cap whatever the file holds.
 */
#include "upgrade_settings.h"

#include "connection_settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace quillon {

QString upgradeSettingsFilePath()
{
    return settingsDirectory() + QLatin1String("/settingsparameter.ini");
}

UpgradeSettings loadUpgradeSettings()
{
    QSettings ini(upgradeSettingsFilePath(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("upgrade"));
    UpgradeSettings settings;
    settings.serverUrl = ini.value(QStringLiteral("serverUrl")).toString().trimmed();
    settings.publicKey = ini.value(QStringLiteral("publicKey")).toString().trimmed();

    settings.downloadFolder = ini.value(QStringLiteral("downloadFolder")).toString().trimmed();
    if (settings.downloadFolder.isEmpty())
        settings.downloadFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (settings.downloadFolder.isEmpty())
        settings.downloadFolder = QDir::homePath();
    // A relative folder counts from the process's working directory, and `a/../b` shrinks to `b`.
    settings.downloadFolder = QDir::cleanPath(QDir(settings.downloadFolder).absolutePath());

    bool ok = false;
    const qint64 cap = ini.value(QStringLiteral("maxDownloadBytes")).toLongLong(&ok);
    // Text that is no number, zero and a negative value leave the default cap standing.
    if (ok && cap > 0)
        settings.maxDownloadBytes = cap;
    return settings;
}

} // namespace quillon
