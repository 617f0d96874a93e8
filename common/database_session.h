#pragma once

#include "connection_settings.h"
#include "program.h"

#include <QString>

class QObject;
class QThread;

class QDateTime;
class QSqlDatabase;
class QSqlError;

namespace quillon {

// The driver's connect options for a settings snapshot: its TLS (CA resolved from the settings
// folder) and the timeouts. False, with the reason, for settings the driver cannot be given.
bool sessionOptions(const ConnectionSettings &settings, QString *options, QString *why);

// The one way to a session: (re)creates connection `name` to `database` from a settings snapshot
// and opens it. The driver refuses before any credential leaves the desktop unless TLS is up with
// the server's chain and name verified (or the settings turn TLS off explicitly), and it never
// reconnects inside a statement: the statement that finds the session lost fails, and the next one
// opens a new session with the same checks (not while a lost transaction waits for its rollback).
// False with the reason in words a person understands.
bool openSession(const ConnectionSettings &settings, const QString &name, const QString &database, QString *why);

// An administrator's session (quillon_admin) under `name`: over the server's local `socket` when
// one is given, else over TCP exactly as openSession() (TLS verified unless `settings` turn it off).
bool openAdminSession(const ConnectionSettings &settings, const QString &socket, const QString &name,
                      const QString &database, QString *why);

// (Re)creates the process's default connection to "HelpDesk" from the loaded settings and opens
// it; true when it opened. A client whose account may open only the per-employee views' database
// opens that one instead.
bool openDatabase(Program program);

// The signed-in staff member's account: the console's sessions (openDatabase(Program::Console) and
// every session cloned from it) sign in as it, whatever account the settings file names. Kept in
// memory only; empty names clear it.
void setSignedInAccount(const QString &userName, const QString &password);
QString signedInAccount();
// The loaded settings with the signed-in staff member's account in place of the file's: what the
// console's sessions of their own (reports, dashboard, backups) sign in with.
ConnectionSettings sessionSettings();

// Whether a database server answers at the settings' address (its certificate checked against the
// settings' authority when TLS is on), without signing in. False with the reason.
bool serverAnswers(const ConnectionSettings &settings, QString *why);

// Changes the expired password of `userName` (a first password) to `newPassword` in a session of
// its own that may do nothing else. False with the reason.
bool changeExpiredPassword(const ConnectionSettings &settings, const QString &userName, const QString &oldPassword,
                           const QString &newPassword, QString *why);

// Result of the last openDatabase(), and why it was refused. Safe from any thread.
bool isDatabaseConnected();
// Counts openDatabase() calls: a worker's copy of an older session is made again.
int sessionGeneration();
QString lastConnectionRefusal();
// The driver's error of that refusal (its native code tells an access denial from a lost link).
QSqlError lastConnectionError();

// The server's own clock (not one a session can move), read on the program's session: a desktop's
// clock is not the office's. The desktop's when the server cannot be asked; the write then fails anyway.
QDateTime serverTime();
QDateTime serverTime(const QSqlDatabase &db);

// Said in the windows' titles while the loaded settings run the database session in clear.
QString unencryptedNote();

// A session of a worker thread's own, made like the program's (the same driver, options, account
// and database as connection `from`) under `name`, with `moreOptions` (e.g. shorter timeouts) after
// the program's. Call it on the worker thread; false with the reason.
bool openWorkerSession(QSqlDatabase *db, const QString &from, const QString &name, QString *error,
                       const QString &moreOptions = {});

// Ends a worker thread that owns session `name`: the session is closed on that thread (its
// driver lives there), then the thread stops and `worker`, its context object, is deleted.
void endWorkerThread(QThread &thread, QObject *worker, const QString &name);

} // namespace quillon
