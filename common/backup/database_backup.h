#pragma once

#include "backup_format.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Consistent backups of the help-desk database, their check, and restores that
// prove themselves against the manifest. No widgets: the console and the admin
// tool both drive this, each on its own connection.
namespace quillon::backup {

inline const QString kLiveDatabase = QStringLiteral("HelpDesk");
inline const QString kDefaultRestoreSchema = QStringLiteral("HelpDesk_restore");

struct DbLogin {
    QString host = QStringLiteral("127.0.0.1");
    int port = 3306;
    QString socket; // when set, used instead of host and port
    QString user;
    QString password;
    QString database; // may be empty (restore connects without one)
    QString connectOptions; // further driver options, e.g. the settings' TLS
};

// The live database with the given account (the console's, from its settings).
DbLogin liveLogin(const QString &host, int port, const QString &user, const QString &password);

struct Progress {
    int tablesDone = 0;
    int tablesTotal = 0;
    QString table;        // the table being read or checked
    qint64 rows = 0;      // rows handled so far
    qint64 rowsTotal = 0; // estimate while backing up, exact while restoring
};

struct Observer {
    std::function<void(const Progress &)> progress;
    const std::atomic_bool *cancel = nullptr;
    bool cancelled() const { return cancel && cancel->load(); }
};

struct Outcome {
    bool ok = false;
    bool cancelled = false;
    QString error; // what went wrong, in words for the person running it
    QString path;  // the file written or checked
    Manifest manifest;
    qint64 bytes = 0; // compressed size
    QStringList removed; // older backups removed by retention
    bool unchecked = false; // `path` is complete and stays, but its check was cancelled
};

// Writes every base table of login.database, read in one consistent snapshot,
// to `path` (gzip'd SQL with the manifest at its end). The file appears under
// its name only when complete; a failure or a cancel leaves nothing.
Outcome writeBackup(const DbLogin &login, const QString &path, const Observer &observer = {}, int level = 6);

// Reads the whole file without a server: gzip checks, every statement one a
// backup holds, every row counted and summed against the manifest.
Outcome verifyBackup(const QString &path, const Observer &observer = {});

// Loads a verified file into `schema` (created here; it must not hold tables)
// and compares every table's rows with the manifest. On any failure the schema
// is dropped again when this call created it.
Outcome restoreBackup(const DbLogin &admin, const QString &path, const QString &schema,
                      const Observer &observer = {});

// Moves the restored tables into the live database in one RENAME TABLE; the
// live tables they replace stay beside them as <name>_old_<stamp>. The live
// tables' triggers are moved onto the restored ones. Returns the kept names.
struct SwapOutcome {
    bool ok = false;
    QString error;
    QStringList keptTables;
};
SwapOutcome swapIntoLive(const DbLogin &admin, const QString &schema, const Manifest &manifest,
                         const QDateTime &stamp = QDateTime::currentDateTimeUtc());

// Folder and retention, from the [backup] group of the console's settingsparameter.ini.
struct BackupSettings {
    QString folder;
    int keep = 7;
};
inline constexpr int kMaxKeep = 1000;
BackupSettings loadBackupSettings(const QString &iniPath);
bool saveBackupSettings(const QString &iniPath, const BackupSettings &settings);

// HelpDesk-YYYYMMDD-hhmmss.sql.gz (UTC): names sort by time.
QString backupFileName(const QDateTime &utc);
bool isBackupFileName(const QString &name);
// Removes the oldest backups in `folder` beyond `keep`; never `keepAlways`.
QStringList applyRetention(const QString &folder, int keep, const QString &keepAlways, QString *error = nullptr);

// The whole nightly job: write a new file in `folder`, verify it, and only then
// remove old ones beyond `keep`. A cancel during the check keeps the complete file
// (`unchecked`) and every older one.
Outcome backupToFolder(const DbLogin &login, const QString &folder, int keep, const Observer &observer = {});

// Valid schema name for a restore: letters, digits and _, not the live database.
bool isRestoreSchemaName(const QString &name);

} // namespace quillon::backup
