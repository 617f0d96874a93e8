/*
 * Gives tests their access to the database server: administrator queries, connections as the
 * programs' accounts, table resets, and starting or stopping the server or single cluster nodes.
 * Addresses and passwords come from one DbEnv, which dbEnv() loads on first use. Administrator
 * statements run over named connections that openAdmin() keeps and reopens, while useAccount() and
 * useNode() change the global settings the programs connect with. Scripts do the work on server
 * processes, and the functions here wait for them.
 */
#include "test_database.h"

#include "database_session.h"

#include "connection_settings.h"
#include "knowledge_index.h"
#include "mariadb_driver.h"
#include "server_tls.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace testsupport {

namespace {
// adminDb(), stopServer() and startServer() must use the same name, as the last two close and
// retarget the connection the first one opened.
const QString kAdminConnection = QStringLiteral("quillon_test_admin");

// Reads KEY=VALUE lines into a DbEnv. Lines without "=" and unknown keys are skipped, and a key
// that is absent leaves its field at the default. A missing file ends the process, since no test
// here can do without a server.
DbEnv loadEnv()
{
    const QString path = qEnvironmentVariable("QUILLON_TEST_DB_ENV",
                                              QStringLiteral(QUILLON_BINARY_DIR "/testdb.env"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "test database not running: %s is missing (run through ctest)\n",
                     qPrintable(path));
        std::abort();
    }
    DbEnv env;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Only the first "=" splits the line, so a value may contain more of them: "K=a=b" gives
        // the value "a=b".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("QUILLON_DB_DIR")) env.dir = value;
        else if (key == QLatin1String("QUILLON_DB_HOST")) env.host = value;
        else if (key == QLatin1String("QUILLON_DB_PORT")) env.port = value.toInt();
        else if (key == QLatin1String("QUILLON_DB_ADMIN_USER")) env.adminUser = value;
        else if (key == QLatin1String("QUILLON_DB_ADMIN_PASSWORD")) env.adminPassword = value;
        else if (key == QLatin1String("QUILLON_DB_CLIENT_USER")) env.clientUser = value;
        else if (key == QLatin1String("QUILLON_DB_CLIENT_PASSWORD")) env.clientPassword = value;
        else if (key == QLatin1String("QUILLON_DB_CONSOLE_USER")) env.consoleUser = value;
        else if (key == QLatin1String("QUILLON_DB_CONSOLE_PASSWORD")) env.consolePassword = value;
        else if (key == QLatin1String("QUILLON_DB_TLS_CA")) env.tlsCa = value;
        else if (key.startsWith(QLatin1String("QUILLON_NODE")) && key.endsWith(QLatin1String("_PORT"))) {
            // The prefix has 12 characters and the suffix 5, so what lies between is the node
            // number: QUILLON_NODE2_PORT has 18, and mid(12, 1) is "2". Text that is no number
            // gives 0 and is skipped below.
            const int node = key.mid(12, key.size() - 17).toInt();
            if (node >= 1) {
                // Nodes may be listed in any order: node 3 first makes the list three long, and
                // node 1 later fills index 0 without shrinking it.
                env.nodePorts.resize(std::max<qsizetype>(env.nodePorts.size(), node));
                env.nodePorts[node - 1] = value.toInt();
            }
        }
    }
    return env;
}

// Runs one statement on the administrator connection, binding values to its placeholders in order.
// `ok` must point to a bool; `error` may be null. Failures are printed as well, so a caller that
// ignores the result still leaves a trace. The query comes back before its first row, so callers
// begin with next().
QSqlQuery runAdmin(const QString &sql, const QVariantList &values, bool *ok, QString *error)
{
    QSqlQuery query(adminDb());
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    *ok = query.exec();
    if (!*ok && error)
        *error = query.lastError().text();
    if (!*ok)
        std::fprintf(stderr, "admin statement failed: %s\n  %s\n", qPrintable(sql),
                     qPrintable(query.lastError().text()));
    return query;
}

// Runs a script from the source tree with its output passed through to the test's own. False
// covers a script that did not start, one that outlasted timeoutMs and one with a nonzero exit
// code.
bool runScript(const QString &script, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("bash"), QStringList{QStringLiteral(QUILLON_SOURCE_DIR "/scripts/") + script} + arguments);
    return process.waitForFinished(timeoutMs) && process.exitCode() == 0;
}

bool runScript(const QString &command)
{
    return runScript(QStringLiteral("db.sh"), {command, dbEnv().dir}, 180000);
}

// Nodes count from 1, the list from 0. A number outside the list ends the process, because it
// means the test was started without the cluster it needs.
int nodePort(int node)
{
    const QList<int> &ports = dbEnv().nodePorts;
    if (node < 1 || node > ports.size()) {
        std::fprintf(stderr, "no cluster node %d in this run (run through ctest -L cluster)\n", node);
        std::abort();
    }
    return ports.at(node - 1);
}
// On a cluster, reads wait until this node has applied what the others committed.
void waitForClusterOnRead(const QSqlDatabase &db)
{
    // The setting belongs to one session, so openAdmin() calls this after each open(). No node
    // ports means a single server, where there is nothing to wait for.
    if (!dbEnv().nodePorts.isEmpty())
        QSqlQuery(db).exec(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
}

// Returns the connection of that name, reopening it if it was closed. `port` takes effect only
// when the connection is built; a reopened one uses the port it already has. If reopening fails,
// the connection is built anew. A failed open is printed and the closed connection returned, so
// later statements on it fail.
QSqlDatabase openAdmin(const QString &name, int port)
{
    if (QSqlDatabase::contains(name)) {
        // With false, database() does not open the connection itself, so a fresh session passes
        // through the open() below and gets its read setting.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            return db;
        if (db.open()) {
            waitForClusterOnRead(db);
            return db;
        }
    }
    const DbEnv &env = dbEnv();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setHostName(env.host);
    db.setPort(port);
    db.setDatabaseName(QStringLiteral("HelpDesk"));
    db.setUserName(env.adminUser);
    db.setPassword(env.adminPassword);
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_RECONNECT=1"));
    if (!db.open())
        std::fprintf(stderr, "admin connection to port %d failed: %s\n", port, qPrintable(db.lastError().text()));
    waitForClusterOnRead(db);
    return db;
}
} // namespace

const DbEnv &dbEnv()
{
    // Loaded on the first call and shared by all later ones.
    static const DbEnv env = loadEnv();
    return env;
}

quillon::TlsSettings tlsSettings()
{
    quillon::TlsSettings tls;
    tls.caFile = dbEnv().tlsCa;
    return tls;
}

// Points the programs' global connection settings at the test server under the given account. It
// opens nothing itself, and it sets the port back to the one in DbEnv, so useNode() has to come
// after it.
void useAccount(Account account)
{
    const DbEnv &env = dbEnv();
    // The account named here, not one a sign-in left behind.
    quillon::setSignedInAccount({}, {});
    quillon::ConnectionSettings &settings = quillon::connectionSettings();
    settings.tls = tlsSettings();
    settings.host = env.host;
    settings.port = env.port;
    settings.portText = QString::number(env.port);
    switch (account) {
    case Account::Client:
        settings.userName = env.clientUser;
        settings.password = env.clientPassword;
        break;
    case Account::Console:
        settings.userName = env.consoleUser;
        settings.password = env.consolePassword;
        break;
    case Account::Admin:
        settings.userName = env.adminUser;
        settings.password = env.adminPassword;
        break;
    }
}

QSqlDatabase adminDb()
{
    return openAdmin(kAdminConnection, dbEnv().port);
}

bool adminExec(const QString &sql, const QVariantList &values, QString *error)
{
    bool ok = false;
    runAdmin(sql, values, &ok, error);
    return ok;
}

// First column of the first row. A failed statement and an empty result both give an invalid
// QVariant; the failure is also printed.
QVariant adminScalar(const QString &sql, const QVariantList &values)
{
    bool ok = false;
    QSqlQuery query = runAdmin(sql, values, &ok, nullptr);
    if (ok && query.next())
        return query.value(0);
    return {};
}

// All rows, each as a list of its columns. A failed statement gives an empty list, just like a
// result without rows.
QList<QVariantList> adminRows(const QString &sql, const QVariantList &values)
{
    bool ok = false;
    QSqlQuery query = runAdmin(sql, values, &ok, nullptr);
    QList<QVariantList> rows;
    while (ok && query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i);
        rows << row;
    }
    return rows;
}

void dropStaffAccounts()
{
    // A user holding both roles has two mappings; DISTINCT keeps the second from asking to drop an
    // account already gone. The console account is left out because the tests sign in with it.
    const QList<QVariantList> staff = adminRows(
        QStringLiteral("SELECT DISTINCT User FROM mysql.roles_mapping WHERE Host = '%' AND User <> ? "
                       "AND Role IN ('quillon_engineer', 'quillon_manager')"),
        {dbEnv().consoleUser});
    for (const QVariantList &row : staff)
        adminExec(QStringLiteral("CALL DropStaffAccount(?)"), {row.first()});
}

// Empties the tables in the order given, along with the data derived from them. A failed statement
// is printed and the rest still run.
void resetTables(const QStringList &tables)
{
    for (const QString &table : tables) {
        // The name goes in as text because a placeholder can stand for a value but not for an
        // identifier.
        adminExec(QStringLiteral("TRUNCATE TABLE `%1`").arg(table));
        // TRUNCATE fires no delete triggers: the dashboard counts start again too.
        if (table == QLatin1String("Ticket"))
            adminExec(QStringLiteral("CALL RefillCaseCounts()"));
        // The reports' kept days stand on the history: they start again with it.
        if (table == QLatin1String("CaseHistory"))
            adminExec(QStringLiteral("CALL RefillCaseReportDays()"));
        // The articles' term index goes with them.
        if (table == QLatin1String("KnowledgeArticle")) {
            adminExec(QStringLiteral("TRUNCATE TABLE KnowledgeTerm"));
            adminExec(QStringLiteral("TRUNCATE TABLE KnowledgeTermCount"));
        }
    }
}

// Opens a connection straight from DbEnv, whatever useAccount() has put in the global settings. A
// failed open is printed and the closed connection returned, so the caller has to check isOpen().
QSqlDatabase openConnection(const QString &name, Account account)
{
    const DbEnv &env = dbEnv();
    // The programs' own driver: the program accounts are refused without TLS.
    QSqlDatabase db = quillon::sql::addDatabase(name);
    db.setHostName(env.host);
    db.setPort(env.port);
    db.setDatabaseName(QStringLiteral("HelpDesk"));
    const QString &user = account == Account::Client ? env.clientUser
                          : account == Account::Console ? env.consoleUser : env.adminUser;
    const QString &password = account == Account::Client ? env.clientPassword
                              : account == Account::Console ? env.consolePassword : env.adminPassword;
    db.setUserName(user);
    db.setPassword(password);
    QString options, why;
    quillon::tlsConnectOptions(tlsSettings(), &options, &why);
    db.setConnectOptions(options);
    if (!db.open())
        std::fprintf(stderr, "connection %s failed: %s\n", qPrintable(name), qPrintable(db.lastError().text()));
    return db;
}

// Feeds schema.sql to the "sql" command of db.sh on standard input. The exit code means something
// only after a normal exit, so both are checked; running past three minutes counts as failure.
bool loadSchema()
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QStringLiteral(QUILLON_SOURCE_DIR "/db/schema.sql"));
    process.start(QStringLiteral("bash"), {QStringLiteral(QUILLON_SOURCE_DIR "/scripts/db.sh"), QStringLiteral("sql"),
                                           dbEnv().dir});
    return process.waitForFinished(180000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool stopServer()
{
    // Ends the administrator session before its server goes away. The connection stays registered
    // under its name, so startServer() can give it the new port.
    if (QSqlDatabase::contains(kAdminConnection))
        QSqlDatabase::database(kAdminConnection, false).close();
    return runScript(QStringLiteral("stop"));
}

bool indexKnowledge()
{
    QString error;
    if (quillon::knowledge::indexPendingArticles(adminDb(), &error))
        return true;
    qWarning("indexing the knowledge articles failed: %s", qPrintable(error));
    return false;
}

// Takes the same steps as loadSchema(), so a change in how the script is called belongs in both.
bool loadSchemaAgain()
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QStringLiteral(QUILLON_SOURCE_DIR "/db/schema.sql"));
    process.start(QStringLiteral("bash"), {QStringLiteral(QUILLON_SOURCE_DIR "/scripts/db.sh"),
                                           QStringLiteral("sql"), dbEnv().dir});
    return process.waitForFinished(180000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool startServer()
{
    // The port may change on restart; later connections read it afresh.
    if (!runScript(QStringLiteral("start")))
        return false;
    QFile file(dbEnv().dir + QStringLiteral("/port"));
    if (file.open(QIODevice::ReadOnly))
        const_cast<DbEnv &>(dbEnv()).port = QString::fromUtf8(file.readAll()).trimmed().toInt();
    // openAdmin() reopens a known connection with the port stored in it, so the new port has to be
    // put there. It takes effect at the next open().
    if (QSqlDatabase::contains(kAdminConnection))
        QSqlDatabase::database(kAdminConnection, false).setPort(dbEnv().port);
    return true;
}

// Changes the port alone; host, account and TLS stay as useAccount() left them.
void useNode(int node)
{
    quillon::ConnectionSettings &settings = quillon::connectionSettings();
    settings.port = nodePort(node);
    settings.portText = QString::number(settings.port);
}

// Tells which node the default connection has reached by asking the server for its port. With node
// ports 4001, 4002 and 4003, an answer of 4002 has index 1 and gives node 2. An unknown port has
// index -1 and gives 0, the same as a failed query.
int sessionNode()
{
    QSqlQuery query;
    if (!query.exec(QStringLiteral("SELECT @@port")) || !query.next())
        return 0;
    return int(dbEnv().nodePorts.indexOf(query.value(0).toInt())) + 1;
}

// Each node has a connection name of its own, so sessions to several nodes can be open together.
QSqlDatabase adminNodeDb(int node)
{
    return openAdmin(QStringLiteral("quillon_test_admin_node%1").arg(node), nodePort(node));
}

// Like adminScalar() but on one node, and a result without rows is printed as a failure too.
QVariant adminNodeScalar(int node, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(adminNodeDb(node));
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec() || !query.next()) {
        std::fprintf(stderr, "node %d statement failed: %s\n  %s\n", node, qPrintable(sql),
                     qPrintable(query.lastError().text()));
        return {};
    }
    return query.value(0);
}

bool stopNode(int node)
{
    // Has to match the name adminNodeDb() builds, or that node's session would stay open while it
    // stops.
    const QString name = QStringLiteral("quillon_test_admin_node%1").arg(node);
    if (QSqlDatabase::contains(name))
        QSqlDatabase::database(name, false).close();
    return runScript(QStringLiteral("cluster.sh"), {QStringLiteral("stop"), dbEnv().dir, QString::number(node)}, 180000);
}

// Allows 15 minutes for each of two attempts. The result is that of the last start; whether the
// stop between them worked is not looked at.
bool startNode(int node)
{
    const QStringList arguments{QStringLiteral("start"), dbEnv().dir, QString::number(node)};
    if (runScript(QStringLiteral("cluster.sh"), arguments, 900000))
        return true;
    // A rejoin the cluster refused once (its log is printed above) is tried again as an
    // administrator would; the programs' part of the test is over by then.
    std::fprintf(stderr, "node %d did not rejoin; stopping it and starting it again\n", node);
    runScript(QStringLiteral("cluster.sh"), {QStringLiteral("stop"), dbEnv().dir, QString::number(node)}, 180000);
    return runScript(QStringLiteral("cluster.sh"), arguments, 900000);
}

bool signalNode(int node, int signal)
{
    QFile pidFile(QStringLiteral("%1/node%2/mariadbd.pid").arg(dbEnv().dir).arg(node));
    if (!pidFile.open(QIODevice::ReadOnly))
        return false;
    const int pid = QString::fromLatin1(pidFile.readAll()).trimmed().toInt();
    // kill() takes 0 as the caller's own process group and negative numbers as groups or
    // everything, so only a positive pid may reach it. Unreadable text turns into 0 and gives
    // false. True means the signal was sent, not that the node has reacted yet.
    return pid > 0 && ::kill(pid, signal) == 0;
}

QString nodeLogPath(int node) { return QStringLiteral("%1/node%2/mariadbd.log").arg(dbEnv().dir).arg(node); }

// Asks HAProxy for its statistics over its Unix socket and maps each server name to its status. If
// the socket does not answer, the map is empty.
QMap<QString, QString> proxyServerStates()
{
    QProcess socat;
    socat.start(QStringLiteral("socat"), {QStringLiteral("-"), QStringLiteral("UNIX-CONNECT:%1/haproxy.sock").arg(dbEnv().dir)});
    socat.write("show stat\n");
    // The end of input tells socat that no more commands follow, so it can finish once the answer
    // is in.
    socat.closeWriteChannel();
    socat.waitForFinished(5000);
    QMap<QString, QString> states;
    // pxname,svname,...: the status is the 18th field.
    for (const QByteArray &line : socat.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        // The size check guards index 17 against the blank lines that end the answer. Keeping
        // names that begin with "node" leaves out the heading and the FRONTEND and BACKEND totals.
        if (fields.size() > 17 && fields.at(1).startsWith("node"))
            states.insert(QString::fromLatin1(fields.at(1)), QString::fromLatin1(fields.at(17)));
    }
    return states;
}

// Writes a settings file for the account under `parent` and makes its folder the programs'
// settings directory. The override stays in force after the return, so the folder has to last as
// long as anything reads settings from it. A second call with the same parent replaces the file.
QString writeSettingsFolder(const QString &parent, Account account)
{
    const QString folder = parent + QStringLiteral("/setting");
    QDir().mkpath(folder);
    const DbEnv &env = dbEnv();
    const QString user = account == Account::Client ? env.clientUser
                         : account == Account::Console ? env.consoleUser : env.adminUser;
    const QString password = account == Account::Client ? env.clientPassword
                             : account == Account::Console ? env.consolePassword : env.adminPassword;
    QFile file(folder + QStringLiteral("/setting.json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(quillon::serializeConnectionSettings(env.host, password, QString::number(env.port), user,
                                                        tlsSettings()));
    quillon::setSettingsDirectoryOverride(folder);
    return folder;
}

} // namespace testsupport
