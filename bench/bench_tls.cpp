// What TLS costs the client: opening the database session and submitting a case from the
// client dialog, over TLS (with and without the server-name check) and in clear, beside the
// mariadb command-line client doing the same with the same TLS settings.
//
//   bench_tls --dir DIR [--runs R]      DIR: a private server started by scripts/db.sh
//
// The client account is refused without TLS, so the run lifts that (REQUIRE NONE) and puts it
// back at the end.

#include "bench_support.h"

#include "chat_endpoint.h"
#include "connection_settings.h"
#include "database_connection.h"
#include "platform_seams.h"
#include "quillonclientdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <mysql.h>

using namespace quillon;
using bench::median;
using bench::msSince;
using bench::reportRow;

namespace {

struct Variant {
    QString name;
    TlsSettings tls;
};

QMap<QString, QString> credentials;

bool adminExec(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("bench_tls_admin")));
    if (query.exec(sql))
        return true;
    std::fprintf(stderr, "bench: %s: %s\n", qPrintable(sql), qPrintable(query.lastError().text()));
    return false;
}

// The command-line client's option file for the client account with the variant's TLS settings.
QString optionFile(const QString &dir, const Variant &variant)
{
    const QString path = dir + QStringLiteral("/bench-tls-%1.cnf").arg(variant.tls.enabled() ? variant.tls.verifyHostName ? 2 : 1 : 0);
    QMap<QString, QString> values = credentials;
    // The command-line client speaks TLS whenever it is given a CA, whatever follows.
    if (!variant.tls.enabled())
        values.remove(QStringLiteral("QUILLON_DB_TLS_CA"));
    if (!bench::writeClientOptions(path, values, QStringLiteral("CLIENT")))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return {};
    if (!variant.tls.enabled())
        file.write("skip-ssl\n");
    else if (!variant.tls.verifyHostName)
        file.write("skip-ssl-verify-server-cert\n");
    return path;
}

void useClientAccount(const TlsSettings &tls)
{
    ConnectionSettings &settings = connectionSettings();
    settings.host = credentials.value(QStringLiteral("QUILLON_DB_HOST"));
    settings.port = credentials.value(QStringLiteral("QUILLON_DB_PORT")).toInt();
    settings.portText = QString::number(settings.port);
    settings.userName = credentials.value(QStringLiteral("QUILLON_DB_CLIENT_USER"));
    settings.password = credentials.value(QStringLiteral("QUILLON_DB_CLIENT_PASSWORD"));
    settings.tls = tls;
}

void choose(QComboBox *box, int index)
{
    box->setCurrentIndex(index);
    emit box->activated(index);
}

struct Figures {
    QString options; // the command-line client's option file
    QString settingsDir;
    double firstMs = -1;
    QList<double> connect, cliConnect, libraryConnect, submit;
};

// The client library's own connect with the variant's TLS options, as the mariadb client makes it
// (its process start left out): what a session costs at the least.
double libraryConnectMs(const Variant &variant)
{
    MYSQL *mysql = mysql_init(nullptr);
    const my_bool yes = 1, verify = variant.tls.verifyHostName ? 1 : 0;
    const QByteArray ca = variant.tls.caFile.toLocal8Bit();
    if (variant.tls.enabled()) {
        mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &yes);
        mysql_optionsv(mysql, MYSQL_OPT_SSL_CA, ca.constData());
        mysql_optionsv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    }
    const QByteArray host = credentials.value(QStringLiteral("QUILLON_DB_HOST")).toUtf8();
    const QByteArray user = credentials.value(QStringLiteral("QUILLON_DB_CLIENT_USER")).toUtf8();
    const QByteArray password = credentials.value(QStringLiteral("QUILLON_DB_CLIENT_PASSWORD")).toUtf8();
    QElapsedTimer timer;
    timer.start();
    const bool ok = mysql_real_connect(mysql, host.constData(), user.constData(), password.constData(), "HelpDesk",
                                       credentials.value(QStringLiteral("QUILLON_DB_PORT")).toUInt(), nullptr, 0);
    const double ms = msSince(timer);
    if (!ok)
        std::fprintf(stderr, "bench: library connect: %s\n", mysql_error(mysql));
    mysql_close(mysql);
    return ok ? ms : -1;
}

bool sessionMatches(const Variant &variant)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")) || !query.next())
        return false;
    return query.value(1).toString().isEmpty() != variant.tls.enabled();
}

// One submission from the client dialog, timed from the Send click to its return (the insert
// and the reload of its open cases); the dialog's own start is not counted.
double submitOnce(const QString &settingsDir, int run)
{
    setSettingsDirectoryOverride(settingsDir);
    QuillonClientDialog dialog;
    auto *type = dialog.findChild<QComboBox *>(QStringLiteral("comboBox_IssueType"));
    auto *level = dialog.findChild<QComboBox *>(QStringLiteral("comboBox_IssueLevel"));
    auto *text = dialog.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_Issue_Description"));
    auto *send = dialog.findChild<QPushButton *>(QStringLiteral("pushButton_Send_Service_Request"));
    if (!type || !level || !text || !send || type->count() == 0 || level->count() == 0) {
        std::fprintf(stderr, "bench: the client dialog has no case types or levels\n");
        return -1;
    }
    choose(type, 0);
    choose(level, 0);
    text->setPlainText(QStringLiteral("The printer on floor 3 jams on every second page (run %1).").arg(run));
    QElapsedTimer timer;
    timer.start();
    send->click();
    return msSince(timer);
}

// Round after round, each variant in turn, so a machine whose load changes weighs on all alike.
int measure(const QString &dir, const QList<Variant> &variants, int runs)
{
    QList<Figures> figures(variants.size());
    QTemporaryDir settingsRoot;
    for (qsizetype i = 0; i < variants.size(); ++i) {
        figures[i].options = optionFile(dir, variants.at(i));
        figures[i].settingsDir = settingsRoot.filePath(QString::number(i));
        QDir().mkpath(figures[i].settingsDir);
        useClientAccount(variants.at(i).tls);
        QFile file(figures[i].settingsDir + QStringLiteral("/setting.json"));
        const ConnectionSettings &s = connectionSettings();
        if (figures[i].options.isEmpty() || !file.open(QIODevice::WriteOnly)
            || file.write(serializeConnectionSettings(s.host, s.password, s.portText, s.userName, s.tls)) < 0)
            return 1;
    }
    for (int run = 0; run <= runs; ++run) {
        for (qsizetype i = 0; i < variants.size(); ++i) {
            Figures &f = figures[i];
            useClientAccount(variants.at(i).tls);
            QElapsedTimer timer;
            timer.start();
            if (!connectDatabase(Program::Client))
                return 1;
            const double connectMs = msSince(timer);
            if (!sessionMatches(variants.at(i))) {
                std::fprintf(stderr, "bench: the session's encryption is not what %s asked for\n",
                             qPrintable(variants.at(i).name));
                return 1;
            }
            const double cliMs = bench::clientWallMs(f.options, QStringLiteral("SELECT 1;"));
            const double libraryMs = libraryConnectMs(variants.at(i));
            const double submitMs = submitOnce(f.settingsDir, run);
            if (cliMs < 0 || libraryMs < 0 || submitMs < 0)
                return 1;
            if (run == 0) {
                f.firstMs = connectMs; // the first of the process also loads the TLS library
                continue;
            }
            f.connect << connectMs;
            f.cliConnect << cliMs;
            f.libraryConnect << libraryMs;
            f.submit << submitMs;
        }
    }

    const QString insert = QStringLiteral(
        "INSERT INTO Ticket (employeeName,employeeDepartment,issueType,issueLevel,issueDescription,issueStatus,"
        "issueCreateTime,itEngineer) VALUES ('bench.tls','No Department',(SELECT issueType FROM issueType LIMIT 1),"
        "'1','The printer on floor 3 jams on every second page.','Open',NOW(),'UnOwned')");
    const QString reload = QStringLiteral("SELECT * FROM Ticket WHERE employeeName = 'bench.tls' AND issueStatus = 'Open'");
    for (qsizetype i = 0; i < variants.size(); ++i) {
        const Variant &variant = variants.at(i);
        const Figures &f = figures.at(i);
        reportRow(QStringLiteral("database session: open (%1)").arg(variant.name), QStringLiteral("-"),
                  median(f.connect), median(f.libraryConnect), -1,
                  QStringLiteral("ours: connectDatabase (settings to open session, our driver), the first in the "
                                 "process %1 ms; reference: the client library's connect with the same TLS options "
                                 "(a whole mariadb -e \"SELECT 1;\" run, process start included: %2 ms)")
                      .arg(f.firstMs, 0, 'f', 1)
                      .arg(median(f.cliConnect), 0, 'f', 1));
        const double raw = bench::rawClientMs(f.options, {insert, reload}, runs);
        reportRow(QStringLiteral("client: submit a case (%1)").arg(variant.name), QStringLiteral("-"), median(f.submit),
                  raw, -1,
                  QStringLiteral("ours: the Send click (insert, open-cases reload); reference: the same insert and select"));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::reportMessageBoxes();
    setPauseHook([](int) {});

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Private server folder."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Measured runs."), QStringLiteral("R"), QStringLiteral("5")});
    parser.process(app);
    const QString dir = parser.value(QStringLiteral("dir"));
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    credentials = bench::readCredentials(dir);
    const QString ca = credentials.value(QStringLiteral("QUILLON_DB_TLS_CA"));
    if (dir.isEmpty() || ca.isEmpty()) {
        std::fprintf(stderr, "bench: --dir must name a running private server with TLS\n");
        return 2;
    }
    {
        QUdpSocket probe; // the dialog's chat endpoint must not collide with a real one
        probe.bind(QHostAddress::LocalHost, 0);
        chat::setChatPortOverride(probe.localPort());
    }
    qputenv("USERNAME", "bench.tls");

    if (!bench::adminConnection(credentials, QStringLiteral("bench_tls_admin")).isOpen())
        return 1;
    if (!adminExec(QStringLiteral("INSERT INTO issueType (issueType) SELECT 'Printer' FROM DUAL "
                                  "WHERE NOT EXISTS (SELECT 1 FROM issueType)")))
        return 1;

    const QList<Variant> variants = {{QStringLiteral("TLS, name checked"), {ca, true}},
                                     {QStringLiteral("TLS, chain only"), {ca, false}},
                                     {QStringLiteral("no TLS"), {QString(), true, true}}};
    // The TLS rows still speak TLS (each session is checked); the server just stops insisting.
    if (!adminExec(QStringLiteral("ALTER USER 'quillon_client'@'%' REQUIRE NONE")))
        return 1;
    const int status = measure(dir, variants, runs);
    adminExec(QStringLiteral("ALTER USER 'quillon_client'@'%' REQUIRE SSL"));
    adminExec(QStringLiteral("DELETE FROM Ticket WHERE employeeName = 'bench.tls'"));
    return status;
}
