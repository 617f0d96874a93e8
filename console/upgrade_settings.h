#pragma once

#include <QString>
#include <QtGlobal>

// Where the upgrade dialog looks for new versions and what it trusts, read from the
// "upgrade" group of setting/settingsparameter.ini beside the other console parameters.
namespace quillon {

inline constexpr qint64 kDefaultUpgradeSizeCap = 300LL * 1024 * 1024;

struct UpgradeSettings {
    QString serverUrl;      // http(s) base; empty: no upgrade server
    QString downloadFolder; // local copies of the record and the package
    QString publicKey;      // minisign public key; empty: no package is ever opened
    qint64 maxDownloadBytes = kDefaultUpgradeSizeCap;
};

// Keys: upgrade/serverUrl, upgrade/downloadFolder, upgrade/publicKey, upgrade/maxDownloadBytes.
// Absent values take the defaults: no server, the user's download folder, no key, 300 MiB.
UpgradeSettings loadUpgradeSettings();

QString upgradeSettingsFilePath();

} // namespace quillon
