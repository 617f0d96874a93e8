// Set-up helper for administrators and scripts: hashes staff passwords, writes
// setting.json with the programs' own scrambling, shows which certificate the
// database server presents and keeps the per-employee database accounts.
// Secrets come on stdin.
#include "connection_settings.h"
#include "employee_accounts.h"
#include "server_tls.h"
#include "staff_password.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTextStream>

#include <cstdio>

namespace {
int usage()
{
    std::fputs("usage: quillon_admin hash-password              (password on stdin)\n"
               "       quillon_admin write-settings FILE HOST PORT USER [--tls-ca CA_FILE [--no-verify-name]]\n"
               "                                                      (password on stdin)\n"
               "       quillon_admin server-fingerprint HOST PORT [CA_FILE]\n"
               "       quillon_admin employee-accounts CONNECTION --out DIR [--employee NAME]\n"
               "                     [--client-host HOST] [--client-port PORT] [--show-passwords]\n"
               "       quillon_admin remove-employee-accounts CONNECTION\n"
               "  CONNECTION: --user ADMIN (--host HOST [--port PORT] | --socket PATH);\n"
               "  the administrator's password on stdin (an empty line for socket sign-in)\n",
               stderr);
    return 2;
}

// The options after write-settings' four places; false on anything it does not know.
bool parseTlsOptions(const QStringList &options, quillon::TlsSettings *tls)
{
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (options.at(i) == QLatin1String("--tls-ca") && i + 1 < options.size() && !options.at(i + 1).isEmpty())
            tls->caFile = options.at(++i);
        else if (options.at(i) == QLatin1String("--no-verify-name"))
            tls->verifyHostName = false;
        else
            return false;
    }
    return tls->enabled() || tls->verifyHostName;
}

int serverFingerprint(const QStringList &args)
{
    bool ok = false;
    const uint port = args.at(3).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return usage();
    quillon::TlsSettings tls;
    if (args.size() == 5)
        tls.caFile = args.at(4);
    const quillon::ServerCertificateCheck check =
        quillon::checkServerCertificate(args.at(2), quint16(port), tls, 10000);
    if (!check.ok) {
        std::fprintf(stderr, "quillon_admin: %s\n", qPrintable(check.reason));
        return 1;
    }
    std::printf("%s\n", qPrintable(quillon::certificateFingerprint(check.certificate)));
    return 0;
}

QString readSecret()
{
    QTextStream in(stdin);
    return in.readLine();
}

int fail(const QString &text)
{
    std::fprintf(stderr, "quillon_admin: %s\n", qPrintable(text));
    return 1;
}

// employee-accounts and remove-employee-accounts: the accounts of the per-employee mode.
int employeeAccounts(const QStringList &args, bool remove)
{
    QCommandLineParser parser;
    const QCommandLineOption host(QStringLiteral("host"), QString(), QStringLiteral("host"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("port"), QStringLiteral("3306"));
    const QCommandLineOption socket(QStringLiteral("socket"), QString(), QStringLiteral("path"));
    const QCommandLineOption user(QStringLiteral("user"), QString(), QStringLiteral("name"));
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("dir"));
    const QCommandLineOption employee(QStringLiteral("employee"), QString(), QStringLiteral("name"));
    const QCommandLineOption clientHost(QStringLiteral("client-host"), QString(), QStringLiteral("host"));
    const QCommandLineOption clientPort(QStringLiteral("client-port"), QString(), QStringLiteral("port"));
    const QCommandLineOption show(QStringLiteral("show-passwords"));
    parser.addOptions({host, port, socket, user});
    if (!remove)
        parser.addOptions({out, employee, clientHost, clientPort, show});
    if (!parser.parse(args) || !parser.positionalArguments().isEmpty() || !parser.isSet(user)
        || parser.isSet(host) == parser.isSet(socket) || (!remove && !parser.isSet(out)))
        return usage();
    if (!remove && parser.isSet(employee) && parser.value(employee).isEmpty())
        return fail(QStringLiteral("empty employee name"));

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("quillon_admin"));
    if (parser.isSet(socket)) {
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + parser.value(socket));
    } else {
        db.setHostName(parser.value(host));
        db.setPort(parser.value(port).toInt());
    }
    db.setDatabaseName(QStringLiteral("HelpDesk"));
    db.setUserName(parser.value(user));
    db.setPassword(readSecret());
    if (!db.open())
        return fail(QStringLiteral("cannot connect: ") + db.lastError().text());

    quillon::identity::ProvisionResult result;
    if (remove) {
        result = quillon::identity::removeEmployeeAccounts(db);
    } else {
        quillon::identity::ProvisionRequest request;
        request.employeeName = parser.value(employee);
        request.outputDirectory = parser.value(out);
        request.clientHost = parser.isSet(clientHost) ? parser.value(clientHost)
                             : parser.isSet(host)     ? parser.value(host)
                                                      : QStringLiteral("localhost");
        request.clientPort = parser.isSet(clientPort) ? parser.value(clientPort) : parser.value(port);
        result = quillon::identity::provisionEmployeeAccounts(db, request);
    }
    for (const QString &name : std::as_const(result.removedAccounts))
        std::printf("removed\t%s\n", qPrintable(name));
    for (const quillon::identity::ProvisionedAccount &account : std::as_const(result.accounts)) {
        if (parser.isSet(show))
            std::printf("%s\t%s\t%s\n", qPrintable(account.accountName), qPrintable(account.settingsFile),
                        qPrintable(account.password));
        else
            std::printf("%s\t%s\n", qPrintable(account.accountName), qPrintable(account.settingsFile));
    }
    std::fflush(stdout);
    return result.ok ? 0 : fail(result.error);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2 && args.at(1) == QLatin1String("hash-password")) {
        const QString password = readSecret();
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
    if (args.size() >= 6 && args.at(1) == QLatin1String("write-settings")) {
        quillon::TlsSettings tls;
        if (!parseTlsOptions(args.mid(6), &tls))
            return usage();
        QFile file(args.at(2));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "quillon_admin: cannot write %s\n", qPrintable(args.at(2)));
            return 1;
        }
        const QByteArray document =
            quillon::serializeConnectionSettings(args.at(3), readSecret(), args.at(4), args.at(5), tls);
        if (file.write(document) != document.size() || !file.flush())
            return 1;
        return 0;
    }
    if ((args.size() == 4 || args.size() == 5) && args.at(1) == QLatin1String("server-fingerprint"))
        return serverFingerprint(args);
    if (args.size() >= 2 && args.at(1) == QLatin1String("employee-accounts"))
        return employeeAccounts(args.mid(1), false);
    if (args.size() >= 2 && args.at(1) == QLatin1String("remove-employee-accounts"))
        return employeeAccounts(args.mid(1), true);
    return usage();
}
