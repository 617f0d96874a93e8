#pragma once

#include "connection_settings.h"

#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

// The private test server started by the CTest fixture.
namespace testsupport {

struct DbEnv {
    QString dir;
    QString host;
    int port = 0;
    QString adminUser, adminPassword;
    QString clientUser, clientPassword;
    QString consoleUser, consolePassword;
    QString tlsCa; // the authority of the server's certificate
    // A cluster run (the cluster fixture): each node's own port; the port above is HAProxy's.
    QList<int> nodePorts;
};

// Read once from the fixture's credentials file; a missing server aborts the test.
const DbEnv &dbEnv();

enum class Account { Client, Console, Admin };

// What setting.json holds to reach the test server over TLS (the program accounts need it).
quillon::TlsSettings tlsSettings();

// Puts the account into the process's loaded connection settings (what
// setting.json would hold), ready for quillon::connectDatabase.
void useAccount(Account account);

// A separate administrator connection for set-up and for checking rows.
QSqlDatabase adminDb();
// Indexes the knowledge articles written with plain SQL, as a console would.
bool indexKnowledge();
// Runs one statement as administrator; fails the calling test's expectation via the return value.
bool adminExec(const QString &sql, const QVariantList &values = {}, QString *error = nullptr);
QVariant adminScalar(const QString &sql, const QVariantList &values = {});
QList<QVariantList> adminRows(const QString &sql, const QVariantList &values = {});

// Empties the tables (and resets their counters).
void resetTables(const QStringList &tables);
// Drops every staff account but the tests' own console account: emptying HelpDesk_Team leaves
// the accounts of earlier tests behind, and a name they hold cannot be made again.
void dropStaffAccounts();

// A new connection named `name` as `account`, for use in the calling thread.
QSqlDatabase openConnection(const QString &name, Account account);

// Loads db/schema.sql again, as the administrator does on an upgrade.
bool loadSchema();

// Stops or starts the test server (for restart and unreachable-server tests).
bool stopServer();
bool startServer();
// Loads db/schema.sql into the running server once more, as an upgrade would.
bool loadSchemaAgain();

// Cluster runs: nodes are numbered from 1.
// Points the loaded connection settings at one node instead of HAProxy.
void useNode(int node);
// The node (1..3) the default connection's session is on; 0 when unknown.
int sessionNode();
// An administrator connection straight to one node; its reads wait for every write the
// cluster has ordered, so what another node committed is there.
QSqlDatabase adminNodeDb(int node);
QVariant adminNodeScalar(int node, const QString &sql, const QVariantList &values = {});
// Stops one node, or starts it again and waits until it has caught up.
bool stopNode(int node);
bool startNode(int node);
// Sends a signal to one node's server process (SIGKILL: a crash; SIGSTOP/SIGCONT: a hang).
bool signalNode(int node, int signal);
// One node's server log, and HAProxy's view of each node ("UP", "DOWN", ...) by server name.
QString nodeLogPath(int node);
QMap<QString, QString> proxyServerStates();

// A folder holding setting.json for `account`, set as the programs' settings folder.
QString writeSettingsFolder(const QString &parent, Account account);

} // namespace testsupport
