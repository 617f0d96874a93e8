// Set-up helper for administrators and scripts: hashes staff passwords, writes
// setting.json with the programs' own scrambling, shows which certificate the
// database server presents, keeps the per-employee database accounts, and backs
// up, checks and restores the database. Secrets come on stdin.
#include "connection_settings.h"
#include "database_session.h"
#include "database_backup.h"
#include "employee_accounts.h"
#include "server_tls.h"
#include "staff_accounts.h"
#include "staff_password.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTextStream>

#include <cstdio>

namespace {
namespace bk = quillon::backup;

// Returns the status with the text, so a caller can write "return usage();". Status 2 marks a
// command line that could not be understood; a command that was understood but failed ends through
// fail() or with a plain 1.
int usage()
{
    std::fputs("usage: quillon_admin hash-password              (password on stdin)\n"
               "       quillon_admin write-settings FILE HOST PORT USER (--tls-ca CA_FILE [--no-verify-name] | --no-tls)\n"
               "                                                      (password on stdin)\n"
               "       quillon_admin server-fingerprint HOST PORT [CA_FILE]\n"
               "       quillon_admin employee-accounts CONNECTION --out DIR [--employee NAME]\n"
               "                     [--client-host HOST] [--client-port PORT] [--show-passwords]\n"
               "                     (the files' TLS: --tls-ca CA_FILE [--no-verify-name] | --no-tls)\n"
               "       quillon_admin remove-employee-accounts CONNECTION\n"
               "       quillon_admin staff-account (create NAME ROLE | disable NAME | enable NAME | password NAME)\n"
               "                     CONNECTION      (create and password print a first password)\n"
               "       quillon_admin migrate-staff-accounts CONNECTION\n"
               "       quillon_admin backup [FILE] --user NAME [--settings DIR] [--folder DIR] [--keep N]\n"
               "                            (the account's password on stdin)\n"
               "       quillon_admin verify FILE\n"
               "       quillon_admin restore FILE [--into SCHEMA] [--replace] [--host HOST] [--port PORT]\n"
               "                             [--socket PATH] [--user USER] [--tls-ca CA_FILE | --no-tls]\n"
               "                             (password on stdin; over TCP --tls-ca or --no-tls)\n"
               "  CONNECTION: --user ADMIN (--host HOST [--port PORT] (--tls-ca CA_FILE [--no-verify-name] | --no-tls)\n"
               "                           | --socket PATH);\n"
               "  the administrator's password on stdin (an empty line for socket sign-in)\n",
               stderr);
    return 2;
}

// The options after write-settings' four places; false on anything it does not know.
bool parseTlsOptions(const QStringList &options, quillon::TlsSettings *tls)
{
    // The options may come in any order. --no-verify-name beside --no-tls is refused by the
    // closing test, whatever else is given, because there is then no certificate whose name could
    // be checked.
    for (qsizetype i = 0; i < options.size(); ++i) {
        // The ++i steps over the file name so that it is not read as an option. A --tls-ca in last
        // place, or with an empty value, matches no branch and ends in the final false.
        if (options.at(i) == QLatin1String("--tls-ca") && i + 1 < options.size() && !options.at(i + 1).isEmpty())
            tls->caFile = options.at(++i);
        else if (options.at(i) == QLatin1String("--no-verify-name"))
            tls->verifyHostName = false;
        else if (options.at(i) == QLatin1String("--no-tls"))
            tls->off = true;
        else
            return false;
    }
    // Either an authority (the name check optional) or encryption explicitly off: a file with
    // neither would connect to nothing.
    return tls->enabled() ? !tls->off : tls->off && tls->verifyHostName;
}

// Takes the whole command line, unlike the other commands: the host is at 2, the port at 3 and the
// optional authority at 4. main() lets it through only with four or five elements, so these
// indexes are in range.
int serverFingerprint(const QStringList &args)
{
    bool ok = false;
    const uint port = args.at(3).toUInt(&ok);
    // The upper bound must be tested before the cast to quint16 below, which would wrap: 70000
    // would become port 4464. Text and negative numbers leave ok false.
    if (!ok || port == 0 || port > 65535)
        return usage();
    quillon::TlsSettings tls;
    if (args.size() == 5)
        tls.caFile = args.at(4);
    const quillon::ServerCertificateCheck check =
        quillon::checkServerCertificate(args.at(2), quint16(port), tls, 10000);
    // The reason goes to stderr and nothing to stdout, so a script that captures the fingerprint
    // gets an empty result and a status of 1.
    if (!check.ok) {
        std::fprintf(stderr, "quillon_admin: %s\n", qPrintable(check.reason));
        return 1;
    }
    std::printf("%s\n", qPrintable(quillon::certificateFingerprint(check.certificate)));
    return 0;
}

// Returns one line without its line ending. End of input gives an empty string too, so callers
// cannot tell it from an empty line. The stream reads ahead and is dropped on return, so whatever
// follows the first line may be lost with it: a command can take only one secret and must call
// this once.
QString readSecret()
{
    QTextStream in(stdin);
    return in.readLine();
}

// For failures after the command line was understood: prints the reason and gives the status 1, to
// be returned directly.
int fail(const QString &text)
{
    std::fprintf(stderr, "quillon_admin: %s\n", qPrintable(text));
    return 1;
}

// The CONNECTION options every administrator command takes.
void addConnectionOptions(QCommandLineParser *parser)
{
    // An entry without a value name is a plain switch. Only port has a default, so value("port")
    // is "3306" when the option is left out, while isSet("port") stays false. The descriptions are
    // empty because usage() prints the help.
    parser->addOptions({{QStringLiteral("host"), QString(), QStringLiteral("host")},
                        {QStringLiteral("port"), QString(), QStringLiteral("port"), QStringLiteral("3306")},
                        {QStringLiteral("socket"), QString(), QStringLiteral("path")},
                        {QStringLiteral("user"), QString(), QStringLiteral("name")},
                        {QStringLiteral("tls-ca"), QString(), QStringLiteral("file")},
                        {QStringLiteral("no-verify-name"), QString()},
                        {QStringLiteral("no-tls"), QString()}});
}

// An account, and either the local socket or a host with TLS given one way or the other (the
// administrator's password goes into a verified TLS session unless clear text is asked for).
bool connectionOptionsValid(const QCommandLineParser &parser)
{
    // Comparing the two flags with != means exactly one of them: --host together with --socket is
    // refused, and so is neither. The same holds for --tls-ca and --no-tls, but only over TCP;
    // with a socket they are not looked at here.
    const bool tcp = parser.isSet(QStringLiteral("host"));
    return parser.isSet(QStringLiteral("user")) && tcp != parser.isSet(QStringLiteral("socket"))
           && (!tcp || parser.isSet(QStringLiteral("tls-ca")) != parser.isSet(QStringLiteral("no-tls")));
}

quillon::TlsSettings tlsOf(const QCommandLineParser &parser)
{
    // This is for the tool's own session. The settings files that employeeAccounts() has written
    // carry their own TLS values, filled in there.
    quillon::TlsSettings tls;
    // A relative path is the administrator's, not the settings folder's.
    if (parser.isSet(QStringLiteral("tls-ca")))
        tls.caFile = QFileInfo(parser.value(QStringLiteral("tls-ca"))).absoluteFilePath();
    tls.verifyHostName = !parser.isSet(QStringLiteral("no-verify-name"));
    tls.off = parser.isSet(QStringLiteral("no-tls"));
    return tls;
}

// The administrator's session of the CONNECTION options, made as the programs' sessions are;
// false with the reason.
bool openToolSession(const QCommandLineParser &parser, QSqlDatabase *db, QString *error)
{
    // The port is checked before the password is read, so a bad number is reported without waiting
    // for stdin. For a socket session the default 3306 passes the check and the host stays empty.
    quillon::ConnectionSettings settings;
    settings.host = parser.value(QStringLiteral("host"));
    bool ok = false;
    settings.port = parser.value(QStringLiteral("port")).toInt(&ok);
    if (!ok || settings.port < 1 || settings.port > 65535) {
        *error = QStringLiteral("--port takes a number from 1 to 65535");
        return false;
    }
    settings.userName = parser.value(QStringLiteral("user"));
    settings.password = readSecret();
    settings.tls = tlsOf(parser);
    // The session is registered with Qt under this name and fetched by it below. The false in that
    // lookup returns the handle as it is, without trying to open the connection again.
    const QString name = QStringLiteral("quillon_admin");
    QString why;
    if (!quillon::openAdminSession(settings, parser.value(QStringLiteral("socket")), name, QStringLiteral("HelpDesk"),
                                   &why)) {
        *error = QStringLiteral("cannot connect: ") + why;
        return false;
    }
    *db = QSqlDatabase::database(name, false);
    return true;
}

// employee-accounts and remove-employee-accounts: the accounts of the per-employee mode.
int employeeAccounts(const QStringList &args, bool remove)
{
    QCommandLineParser parser;
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("dir"));
    const QCommandLineOption employee(QStringLiteral("employee"), QString(), QStringLiteral("name"));
    const QCommandLineOption clientHost(QStringLiteral("client-host"), QString(), QStringLiteral("host"));
    const QCommandLineOption clientPort(QStringLiteral("client-port"), QString(), QStringLiteral("port"));
    const QCommandLineOption show(QStringLiteral("show-passwords"));
    const QString host = QStringLiteral("host"), port = QStringLiteral("port"), tlsCa = QStringLiteral("tls-ca"),
                  noTls = QStringLiteral("no-tls");
    addConnectionOptions(&parser);
    // For the remove command these options stay unknown to the parser, so remove-employee-accounts
    // with --out fails in parse() and shows the usage.
    if (!remove)
        parser.addOptions({out, employee, clientHost, clientPort, show});
    // parse() skips the first element as the program name; main() passes the list from the command
    // word on, so that word fills the place. A socket session gets past connectionOptionsValid()
    // with no TLS option, which is why the files' TLS is tested again below.
    if (!parser.parse(args) || !parser.positionalArguments().isEmpty() || !connectionOptionsValid(parser)
        || (!remove && !parser.isSet(out)))
        return usage();
    // The files it writes must say how their sessions are protected, as write-settings' do.
    if (!remove && parser.isSet(tlsCa) == parser.isSet(noTls))
        return usage();
    // An --employee with an empty value would reach the request as the same empty string as no
    // --employee at all. A script whose name variable is empty is stopped here instead of running
    // as if no name had been given.
    if (!remove && parser.isSet(employee) && parser.value(employee).isEmpty())
        return fail(QStringLiteral("empty employee name"));

    QSqlDatabase db;
    QString error;
    if (!openToolSession(parser, &db, &error))
        return fail(error);

    quillon::identity::ProvisionResult result;
    if (remove) {
        result = quillon::identity::removeEmployeeAccounts(db);
    } else {
        quillon::identity::ProvisionRequest request;
        request.employeeName = parser.value(employee);
        request.outputDirectory = parser.value(out);
        // The desktops' host is taken from --client-host, else from the administrator's own
        // --host, else localhost for a socket session. With --host db1 and no --client-host the
        // files name db1.
        request.clientHost = parser.isSet(clientHost) ? parser.value(clientHost)
                             : parser.isSet(host)     ? parser.value(host)
                                                      : QStringLiteral("localhost");
        // The fallback is the value of --port, which is 3306 when that was not given either.
        request.clientPort = parser.isSet(clientPort) ? parser.value(clientPort) : parser.value(port);
        // As given: the files travel to the desktops, where a relative authority is beside them.
        request.tls.caFile = parser.value(tlsCa);
        request.tls.verifyHostName = !parser.isSet(QStringLiteral("no-verify-name"));
        request.tls.off = parser.isSet(noTls);
        result = quillon::identity::provisionEmployeeAccounts(db, request);
    }
    // The lists are printed before result.ok is looked at, so accounts that were removed or made
    // before a failure are still reported. The word "removed" in the first column tells these
    // lines from those of new accounts.
    for (const QString &name : std::as_const(result.removedAccounts))
        std::printf("removed\t%s\n", qPrintable(name));
    for (const quillon::identity::ProvisionedAccount &account : std::as_const(result.accounts)) {
        if (parser.isSet(show))
            std::printf("%s\t%s\t%s\n", qPrintable(account.accountName), qPrintable(account.settingsFile),
                        qPrintable(account.password));
        else
            std::printf("%s\t%s\n", qPrintable(account.accountName), qPrintable(account.settingsFile));
    }
    // Output to a pipe or file is held back until flushed; this puts the account lines out before
    // fail() writes the error to stderr.
    std::fflush(stdout);
    return result.ok ? 0 : fail(result.error);
}
// Prints like fail() but gives no status, for callers that return 2 or carry on after the message.
void say(const QString &text)
{
    std::fprintf(stderr, "quillon_admin: %s\n", qPrintable(text));
}

// --name value pairs and bare words; false on a repeated or unknown option.
bool parseOptions(const QStringList &args, const QStringList &withValue, const QStringList &flags,
                  QMap<QString, QString> *options, QStringList *words)
{
    // Used by backup and restore. The keys keep their dashes, so look them up as "--keep", not
    // "keep". Anything that does not start with two dashes, a single-dash word included, is a bare
    // word, and the caller checks how many there are.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (!a.startsWith(QLatin1String("--"))) {
            *words << a;
            continue;
        }
        // A second --keep is an error, not an override: with two different values it would be
        // unclear which was meant.
        if (options->contains(a))
            return false;
        if (flags.contains(a)) {
            // A switch is stored with an empty value, so ask contains() for it and not value().
            options->insert(a, QString());
        } else if (withValue.contains(a) && i + 1 < args.size()) {
            // The next element is taken whatever it looks like, so a value may itself begin with
            // dashes: "--folder --old" stores "--old". An option in last place has no value to
            // take and falls to the false below.
            options->insert(a, args.at(++i));
        } else {
            return false;
        }
    }
    return true;
}

// The counts come from the backup's manifest, not from a query. Tables of 10, 0 and 5 rows give "3
// tables, 15 rows".
QString tableSummary(const bk::Manifest &m)
{
    qint64 rows = 0;
    for (const bk::TableEntry &t : m.tables)
        rows += t.rows;
    return QStringLiteral("%1 tables, %2 rows").arg(m.tables.size()).arg(rows);
}

int backupCommand(const QStringList &args)
{
    QMap<QString, QString> options;
    QStringList words;
    // No switches here, each option takes a value. One bare word is the file to write; with none,
    // the backup goes to the folder from the settings or --folder.
    if (!parseOptions(args,
                      {QStringLiteral("--settings"), QStringLiteral("--folder"), QStringLiteral("--keep"),
                       QStringLiteral("--user")},
                      {}, &options, &words) ||
        words.size() > 1)
        return usage();
    // Staff sign in as themselves: the settings name the server, never an account to borrow.
    const QString user = options.value(QStringLiteral("--user"));
    // Covers both a missing --user and an empty one.
    if (user.isEmpty()) {
        say(QStringLiteral("give the account that takes the backup: --user NAME (its password on stdin)"));
        return 2;
    }
    const QString settingsDir = options.value(QStringLiteral("--settings"), QStringLiteral("/etc/quillon/manager"));
    // Tested before loading, so that a wrong folder gives a message naming the path instead of a
    // later connection error.
    if (!QFileInfo::exists(settingsDir + QStringLiteral("/setting.json"))) {
        say(QStringLiteral("no console settings at %1/setting.json (give --settings DIR)").arg(settingsDir));
        return 1;
    }
    // The folder must be set before the load, which reads from it; connectionSettings() then
    // returns what was loaded.
    quillon::setSettingsDirectoryOverride(settingsDir);
    quillon::loadConnectionSettings(quillon::Program::Console);
    const quillon::ConnectionSettings &c = quillon::connectionSettings();
    // Only the server's host and port come from the settings file; the account is the one on the
    // command line and its password comes from stdin.
    bk::DbLogin login = bk::liveLogin(c.host, c.port, user, readSecret());
    QString why;
    // Adds the settings' TLS options to the login. If they cannot be made, the command ends before
    // any backup is started.
    if (!quillon::settingsTlsConnectOptions(c, &login.connectOptions, &why)) {
        say(QStringLiteral("backup failed: %1").arg(why));
        return 1;
    }

    // Started after the password was read, so the time spent typing it is not counted.
    QElapsedTimer timer;
    timer.start();
    bk::Outcome out;
    // With a named file, settingsparameter.ini is not read, and --folder and --keep have no
    // effect.
    if (words.size() == 1) {
        out = bk::writeBackup(login, words.first());
    } else {
        // The saved settings are the starting point and the options replace single values, for
        // this run only.
        bk::BackupSettings settings = bk::loadBackupSettings(settingsDir + QStringLiteral("/settingsparameter.ini"));
        if (options.contains(QStringLiteral("--folder")))
            settings.folder = options.value(QStringLiteral("--folder"));
        if (options.contains(QStringLiteral("--keep"))) {
            bool ok = false;
            // toInt() gives 0 for text that is not a number, and 0 means keep all, so ok has to be
            // tested as well as the range.
            settings.keep = options.value(QStringLiteral("--keep")).toInt(&ok);
            if (!ok || settings.keep < 0 || settings.keep > bk::kMaxKeep) {
                say(QStringLiteral("--keep takes a number from 0 (keep all) to %1").arg(bk::kMaxKeep));
                return 2;
            }
        }
        out = bk::backupToFolder(login, settings.folder, settings.keep);
    }
    if (!out.ok) {
        say(QStringLiteral("backup failed: %1").arg(out.error));
        return 1;
    }
    // Dividing by 1000.0 keeps the fraction: 2540 ms prints as 2.5 s.
    std::printf("%s: %s, %lld bytes, %.1f s\n", qPrintable(out.path), qPrintable(tableSummary(out.manifest)),
                static_cast<long long>(out.bytes), timer.elapsed() / 1000.0);
    for (const QString &removed : std::as_const(out.removed))
        std::printf("removed old backup %s\n", qPrintable(removed));
    // A result can be ok and still carry an error text. The backup itself exists then, so the text
    // is shown as a warning and the status stays 0.
    if (!out.error.isEmpty())
        say(out.error);
    return 0;
}

// Needs only the file: no login is built and no password is read from stdin.
int verifyCommand(const QStringList &args)
{
    if (args.size() != 1)
        return usage();
    const bk::Outcome out = bk::verifyBackup(args.first());
    if (!out.ok) {
        say(QStringLiteral("%1: %2").arg(args.first(), out.error));
        return 1;
    }
    std::printf("%s: good; format %d, database %s, taken %s, schema %s, %s\n", qPrintable(out.path),
                out.manifest.format, qPrintable(out.manifest.database), qPrintable(out.manifest.created),
                qPrintable(out.manifest.schemaVersion), qPrintable(tableSummary(out.manifest)));
    return 0;
}


int restoreCommand(const QStringList &args)
{
    QMap<QString, QString> options;
    QStringList words;
    if (!parseOptions(args,
                      {QStringLiteral("--into"), QStringLiteral("--host"), QStringLiteral("--port"),
                       QStringLiteral("--socket"), QStringLiteral("--user"), QStringLiteral("--tls-ca")},
                      {QStringLiteral("--replace"), QStringLiteral("--no-tls")}, &options, &words) ||
        words.size() != 1)
        return usage();
    // Host and port keep the values DbLogin starts with unless an option replaces them; the user
    // falls back to root.
    bk::DbLogin admin;
    admin.host = options.value(QStringLiteral("--host"), admin.host);
    admin.socket = options.value(QStringLiteral("--socket"));
    admin.user = options.value(QStringLiteral("--user"), QStringLiteral("root"));
    if (options.contains(QStringLiteral("--port"))) {
        bool ok = false;
        admin.port = options.value(QStringLiteral("--port")).toInt(&ok);
        if (!ok || admin.port < 1 || admin.port > 65535) {
            say(QStringLiteral("--port takes a number from 1 to 65535"));
            return 2;
        }
    }
    // Over the network the administrator's password goes only into a verified TLS session, unless
    // clear text is asked for; the local socket needs neither.
    if (admin.socket.isEmpty()) {
        // This block runs whenever no socket path was given, an empty --socket included.
        quillon::TlsSettings tls;
        tls.caFile = options.value(QStringLiteral("--tls-ca"));
        tls.off = options.contains(QStringLiteral("--no-tls"));
        QString why;
        // Exactly one of the two must hold. With neither option both sides are false, so they are
        // equal and the command stops before a password is read.
        if (tls.enabled() == tls.off) {
            say(QStringLiteral("over TCP give --tls-ca CA_FILE (or --no-tls to send the password in clear text)"));
            return 2;
        }
        if (!quillon::tlsConnectOptions(tls, &admin.connectOptions, &why)) {
            say(why);
            return 2;
        }
    }
    const QString schema = options.value(QStringLiteral("--into"), bk::kDefaultRestoreSchema);
    // A restore goes into a schema beside the live database, so the live name is refused here. The
    // live tables are replaced only by the swap further down, when --replace is given.
    if (!bk::isRestoreSchemaName(schema)) {
        say(QStringLiteral("--into takes a schema name of letters, digits and _ other than %1").arg(bk::kLiveDatabase));
        return 2;
    }
    // Read last, after all the options have been checked, so a mistake in them is reported without
    // asking for the password.
    admin.password = readSecret();

    QElapsedTimer timer;
    timer.start();
    const bk::Outcome out = bk::restoreBackup(admin, words.first(), schema);
    if (!out.ok) {
        say(QStringLiteral("restore failed; %1 was not changed: %2").arg(bk::kLiveDatabase, out.error));
        return 1;
    }
    std::printf("restored %s into %s and verified: %s, %.1f s\n", qPrintable(words.first()), qPrintable(schema),
                qPrintable(tableSummary(out.manifest)), timer.elapsed() / 1000.0);
    // Without --replace the work ends here: the restored schema stays for inspection and the live
    // database is left as it is.
    if (!options.contains(QStringLiteral("--replace")))
        return 0;
    // Reached only after the restore was verified; the manifest of that restore goes along to the
    // swap.
    const bk::SwapOutcome swap = bk::swapIntoLive(admin, schema, out.manifest);
    // Three results are possible. Failed with no kept tables: the swap did not take place. Failed
    // with kept tables: the live database already holds the restored ones, but a later step went
    // wrong. Otherwise all went well.
    if (!swap.ok && swap.keptTables.isEmpty()) {
        say(QStringLiteral("replace failed: %1").arg(swap.error));
        return 1;
    }
    // Printed in the half-failed case too, because the administrator needs the names of the kept
    // tables to find the old data. The error and the status 1 follow.
    std::printf("%s now holds the restored tables; the tables they replaced are kept as: %s\n",
                qPrintable(bk::kLiveDatabase), qPrintable(swap.keptTables.join(QStringLiteral(", "))));
    if (!swap.ok) {
        say(swap.error);
        return 1;
    }
    return 0;
}

// staff-account and migrate-staff-accounts: staff members' own database accounts. First
// passwords are printed once, name and password separated by a tab.
int staffAccounts(const QStringList &args, bool migrate)
{
    QCommandLineParser parser;
    addConnectionOptions(&parser);
    if (!parser.parse(args) || !connectionOptionsValid(parser))
        return usage();
    const QStringList words = parser.positionalArguments();
    // value(0) gives an empty string when there are no words, where at(0) would be out of range.
    const QString action = words.value(0);
    // The action word counts: "create NAME ROLE" is three words, the other actions with their NAME
    // two, and migrating takes none.
    const int needed = migrate ? 0 : action == QLatin1String("create") ? 3 : 2;
    // The count alone is not enough: an unknown action with one name also has two words, so the
    // action is looked up in the list as well.
    if (words.size() != needed
        || (!migrate && !QStringList{QStringLiteral("create"), QStringLiteral("disable"), QStringLiteral("enable"),
                                     QStringLiteral("password")}.contains(action)))
        return usage();
    // The count test above guarantees that the third word exists. When migrating, the action is
    // empty and this is passed over.
    if (action == QLatin1String("create") && words.at(2) != QLatin1String("Engineer")
        && words.at(2) != QLatin1String("Manager"))
        return fail(QStringLiteral("the role is Engineer or Manager"));

    QSqlDatabase db;
    QString error;
    if (!openToolSession(parser, &db, &error))
        return fail(error);
    bool ok = false;
    // Collects what is to be printed at the end; migrate() fills it itself, the single-account
    // actions add their one entry.
    QList<quillon::staff::FirstPassword> passwords;
    if (migrate) {
        ok = quillon::staff::migrate(db, &passwords, &error);
    } else if (action == QLatin1String("create")) {
        // The password is made once and kept in this record, so the one given to the database is
        // the one printed.
        const quillon::staff::FirstPassword account{words.at(1), words.at(2), quillon::identity::generatePassword()};
        ok = quillon::staff::createAccount(db, account, true, &error);
        passwords << account;
    } else if (action == QLatin1String("password")) {
        // The role stays empty: setFirstPassword() is given just the name and the password.
        const quillon::staff::FirstPassword account{words.at(1), {}, quillon::identity::generatePassword()};
        ok = quillon::staff::setFirstPassword(db, account.userName, account.password, &error);
        passwords << account;
    } else {
        // "enable" gives true and "disable" false. No password is added, so these two print
        // nothing on success.
        ok = quillon::staff::setActive(db, words.at(1), action == QLatin1String("enable"), &error);
    }
    // The single-account actions add their entry whether or not the call succeeded; this test
    // keeps a password that was not set from being printed.
    if (ok)
        for (const quillon::staff::FirstPassword &account : std::as_const(passwords))
            std::printf("%s\t%s\n", qPrintable(account.userName), qPrintable(account.password));
    std::fflush(stdout);
    return ok ? 0 : fail(error);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Each command is tested with the number of arguments it needs. One with a wrong count matches
    // nothing further down and ends in the usage at the bottom.
    if (args.size() == 2 && args.at(1) == QLatin1String("hash-password")) {
        const QString password = readSecret();
        // Also catches a closed stdin, which reads as an empty line; a hash of nothing would
        // otherwise go to the caller.
        if (password.isEmpty()) {
            std::fputs("quillon_admin: empty password\n", stderr);
            return 1;
        }
        const QString hash = quillon::hashStaffPassword(password);
        if (hash.isEmpty()) {
            std::fputs("quillon_admin: hashing failed\n", stderr);
            return 1;
        }
        std::printf("%s\n", qPrintable(hash));
        return 0;
    }
    // Six elements are the program, the command, FILE, HOST, PORT and USER; the TLS options start
    // at index 6. With none of them parseTlsOptions() gets an empty list and refuses it, so the
    // choice has to be made explicitly.
    if (args.size() >= 6 && args.at(1) == QLatin1String("write-settings")) {
        quillon::TlsSettings tls;
        if (!parseTlsOptions(args.mid(6), &tls))
            return usage();
        // The order of the arguments is not that of the command line: host, password, port, user.
        // The password is read only now, after the options were accepted.
        const QByteArray document =
            quillon::serializeConnectionSettings(args.at(3), readSecret(), args.at(4), args.at(5), tls);
        if (!quillon::writeSettingsFile(args.at(2), document)) {
            std::fprintf(stderr, "quillon_admin: cannot write %s\n", qPrintable(args.at(2)));
            return 1;
        }
        return 0;
    }
    if ((args.size() == 4 || args.size() == 5) && args.at(1) == QLatin1String("server-fingerprint"))
        return serverFingerprint(args);
    // This and the next three keep the command word in the list, in the place where
    // QCommandLineParser expects the program name.
    if (args.size() >= 2 && args.at(1) == QLatin1String("employee-accounts"))
        return employeeAccounts(args.mid(1), false);
    if (args.size() >= 2 && args.at(1) == QLatin1String("remove-employee-accounts"))
        return employeeAccounts(args.mid(1), true);
    if (args.size() >= 2 && args.at(1) == QLatin1String("staff-account"))
        return staffAccounts(args.mid(1), false);
    if (args.size() >= 2 && args.at(1) == QLatin1String("migrate-staff-accounts"))
        return staffAccounts(args.mid(1), true);
    // Empty when the tool is run without arguments, which then matches no command and shows the
    // usage. These last three commands get the list from index 2, since they do not use
    // QCommandLineParser and would take the command word for a file name.
    const QString command = args.size() > 1 ? args.at(1) : QString();
    if (command == QLatin1String("backup"))
        return backupCommand(args.mid(2));
    if (command == QLatin1String("verify"))
        return verifyCommand(args.mid(2));
    if (command == QLatin1String("restore"))
        return restoreCommand(args.mid(2));
    return usage();
}
