#include "client_fixture.h"
#include "database_connection.h"
#include "message_recorder.h"
#include "server_tls.h"
#include "tcp_relay.h"
#include "test_database.h"

#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

using clientfixture::child;
using testsupport::Account;

namespace {

const QString kClientWarning = QStringLiteral("Could not connect to database server, pls check your connection...");
const QString kConsoleWarning = QStringLiteral("Could not connect to database, pls check...");

QStringList &warnings()
{
    static QStringList lines;
    return lines;
}

// Keeps the process's warnings while alive, so a test can read the log line a failure left.
class WarningLog
{
public:
    WarningLog()
    {
        warnings().clear();
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg)
                warnings() << text;
        });
    }
    ~WarningLog() { qInstallMessageHandler(m_previous); }

private:
    QtMessageHandler m_previous = nullptr;
};

QString sessionCipher()
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")) || !query.next())
        return {};
    return query.value(1).toString();
}

QString nativeErrorOfLastOpen()
{
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).lastError().nativeErrorCode();
}

struct ProcessResult {
    int exitCode = -1;
    QByteArray out, err;
};

ProcessResult run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    ProcessResult result;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace

class TestDatabaseTls : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString otherCa; // an authority the test server's certificate does not come from

    static quillon::Program programOf(int program)
    {
        return program == 0 ? quillon::Program::Client : quillon::Program::Console;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        const ProcessResult made = run(QStringLiteral("bash"), {QStringLiteral(QUILLON_SOURCE_DIR "/scripts/make-tls.sh"),
                                                                dir.filePath(QStringLiteral("other")),
                                                                QStringLiteral("127.0.0.1")});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        otherCa = dir.filePath(QStringLiteral("other/ca.pem"));
        QVERIFY(!testsupport::tlsSettings().caFile.isEmpty());
    }

    void init() { clientfixture::failOnUnboundSlots(); }

    void programAccountsConnectOverTls_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<bool>("verifyName");
        QTest::newRow("client") << int(Account::Client) << true;
        QTest::newRow("console") << int(Account::Console) << true;
        QTest::newRow("client, name not checked") << int(Account::Client) << false;
    }
    void programAccountsConnectOverTls()
    {
        QFETCH(int, account);
        QFETCH(bool, verifyName);
        testsupport::useAccount(Account(account));
        quillon::connectionSettings().tls.verifyHostName = verifyName;
        MessageRecorder recorder;
        QVERIFY(quillon::connectDatabase(quillon::Program::Client));
        QVERIFY(recorder.boxes.isEmpty());
        QVERIFY(!sessionCipher().isEmpty());
    }

    // The requirement is the server's: the programs' own code is not what stops the session.
    void programAccountsWithoutTlsRefusedByServer_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<int>("account");
        QTest::addColumn<QString>("text");
        QTest::newRow("client") << 0 << int(Account::Client) << kClientWarning;
        QTest::newRow("console") << 1 << int(Account::Console) << kConsoleWarning;
    }
    void programAccountsWithoutTlsRefusedByServer()
    {
        QFETCH(int, program);
        QFETCH(int, account);
        QFETCH(QString, text);
        testsupport::useAccount(Account(account));
        quillon::connectionSettings().tls = {};
        MessageRecorder recorder;
        QVERIFY(!quillon::connectDatabase(programOf(program)));
        QCOMPARE(nativeErrorOfLastOpen(), QStringLiteral("1045")); // access denied
        QCOMPARE(recorder.texts(), QStringList{text});
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Database Error"));
    }

    void certificateProblemsFailWithReason_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("verifyName");
        QTest::addColumn<QString>("reason");
        const QString missing = dir.filePath(QStringLiteral("missing.pem"));
        QTest::newRow("other authority, name checked") << 0 << QStringLiteral("other") << true << "self-signed, and untrusted";
        QTest::newRow("other authority, chain only") << 1 << QStringLiteral("other") << false << "TLS/SSL error";
        QTest::newRow("missing CA file") << 0 << missing << true << "cannot read the CA file " + missing;
        QTest::newRow("CA file holds no certificate") << 1 << QStringLiteral("setting") << false << "holds no PEM certificate";
        QTest::newRow("path the driver would cut") << 0 << QStringLiteral("/tmp/a;b.pem") << true << "cannot be handed";
    }
    void certificateProblemsFailWithReason()
    {
        QFETCH(int, program);
        QFETCH(QString, caFile);
        QFETCH(bool, verifyName);
        QFETCH(QString, reason);
        if (caFile == QLatin1String("other"))
            caFile = otherCa;
        if (caFile == QLatin1String("setting"))
            caFile = testsupport::writeSettingsFolder(dir.path(), Account::Client) + QStringLiteral("/setting.json");
        testsupport::useAccount(program == 0 ? Account::Client : Account::Console);
        quillon::connectionSettings().tls = {caFile, verifyName};

        WarningLog log;
        MessageRecorder recorder;
        QVERIFY(!quillon::connectDatabase(programOf(program)));
        QVERIFY(!quillon::isDatabaseConnected());
        QCOMPARE(recorder.texts(), QStringList{program == 0 ? kClientWarning : kConsoleWarning});
        QCOMPARE(warnings().size(), 1);
        const QString prefix =
            QStringLiteral("Database connection over TLS to 127.0.0.1:%1 failed: ").arg(testsupport::dbEnv().port);
        QVERIFY2(warnings().first().startsWith(prefix), qPrintable(warnings().first()));
        QVERIFY2(warnings().first().contains(reason), qPrintable(warnings().first()));
    }

    // The test server's certificate names 127.0.0.1 and localhost; 127.0.0.2 reaches it through a relay.
    void serverNameChecked_data()
    {
        QTest::addColumn<bool>("verifyName");
        QTest::newRow("checked: refused") << true;
        QTest::newRow("not checked: connects") << false;
    }
    void serverNameChecked()
    {
        QFETCH(bool, verifyName);
        testsupport::TcpRelay relay(QHostAddress(QStringLiteral("127.0.0.2")), quint16(testsupport::dbEnv().port));
        QVERIFY(relay.begin());
        testsupport::useAccount(Account::Client);
        quillon::ConnectionSettings &settings = quillon::connectionSettings();
        settings.host = QStringLiteral("127.0.0.2");
        settings.port = relay.port();
        settings.tls.verifyHostName = verifyName;

        WarningLog log;
        MessageRecorder recorder;
        QCOMPARE(quillon::connectDatabase(quillon::Program::Client), !verifyName);
        if (verifyName) {
            QCOMPARE(warnings().size(), 1);
            QVERIFY2(warnings().first().contains(QLatin1String("host name did not match")), qPrintable(warnings().first()));
            QCOMPARE(recorder.texts(), QStringList{kClientWarning});
        } else {
            QVERIFY(recorder.boxes.isEmpty());
            QVERIFY(!sessionCipher().isEmpty());
        }
    }

    // What crosses the wire while the client dialog starts and submits a case. The plain
    // row (the administrator account, which may still sign in without TLS) shows the
    // capture would have caught the text.
    void submissionUnreadableOnTheWire_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<bool>("tls");
        QTest::newRow("program account over TLS") << int(Account::Client) << true;
        QTest::newRow("plain session, for contrast") << int(Account::Admin) << false;
    }
    void submissionUnreadableOnTheWire()
    {
        QFETCH(int, account);
        QFETCH(bool, tls);
        const testsupport::DbEnv &env = testsupport::dbEnv();
        testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("issueType")});
        QVERIFY(testsupport::adminExec(QStringLiteral("INSERT INTO issueType (issueType) VALUES ('Printer')")));
        testsupport::TcpRelay relay(QHostAddress::LocalHost, quint16(env.port));
        QVERIFY(relay.begin());
        QTemporaryDir settingsDir;
        {
            QFile file(settingsDir.filePath(QStringLiteral("setting.json")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            const bool admin = Account(account) == Account::Admin;
            file.write(quillon::serializeConnectionSettings(
                env.host, admin ? env.adminPassword : env.clientPassword, QString::number(relay.port()),
                admin ? env.adminUser : env.clientUser, tls ? testsupport::tlsSettings() : quillon::TlsSettings{}));
        }
        quillon::setSettingsDirectoryOverride(settingsDir.path());
        qputenv("USERNAME", "wire.watcher");
        const QString secret = QStringLiteral("printer-password-is-Zebra-7-%1").arg(QDateTime::currentMSecsSinceEpoch());

        MessageRecorder recorder;
        {
            QuillonClientDialog dialog;
            auto *type = child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType"));
            auto *level = child<QComboBox>(dialog, QStringLiteral("comboBox_IssueLevel"));
            QVERIFY(type->findText(QStringLiteral("Printer")) >= 0);
            type->setCurrentIndex(type->findText(QStringLiteral("Printer")));
            emit type->activated(type->currentIndex());
            QVERIFY(level->findText(QStringLiteral("3")) >= 0);
            level->setCurrentIndex(level->findText(QStringLiteral("3")));
            emit level->activated(level->currentIndex());
            child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))->setPlainText(secret);
            child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"))->click();
            QVERIFY2(tls == !sessionCipher().isEmpty(), "the session's encryption is not what the settings asked for");
        }
        QCOMPARE(recorder.texts(), QStringList{QStringLiteral("Your case request has been sent to Helpdesk, they will hand it ASAP!")});
        QCOMPARE(testsupport::adminScalar(QStringLiteral("SELECT issueDescription FROM Ticket")).toString(), secret);

        const QByteArray wire = relay.captured();
        QVERIFY(wire.size() > 1000);
        QCOMPARE(wire.contains(secret.toUtf8()), !tls);
        QCOMPARE(wire.contains("wire.watcher"), !tls);
        QCOMPARE(wire.contains("INSERT INTO"), !tls);
    }

    void adminToolPrintsServerFingerprint_data()
    {
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("read only") << QString() << 0;
        QTest::newRow("checked against the authority") << QStringLiteral("own") << 0;
        QTest::newRow("another authority") << QStringLiteral("other") << 1;
    }
    void adminToolPrintsServerFingerprint()
    {
        QFETCH(QString, caFile);
        QFETCH(int, exitCode);
        const testsupport::DbEnv &env = testsupport::dbEnv();
        QStringList arguments{QStringLiteral("server-fingerprint"), QStringLiteral("127.0.0.1"), QString::number(env.port)};
        if (caFile == QLatin1String("own"))
            arguments << env.tlsCa;
        else if (caFile == QLatin1String("other"))
            arguments << otherCa;
        const ProcessResult tool = run(QStringLiteral(QUILLON_ADMIN_TOOL), arguments);
        QCOMPARE(tool.exitCode, exitCode);

        const ProcessResult openssl = run(QStringLiteral("openssl"),
                                          {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                                           QStringLiteral("-sha256"), QStringLiteral("-in"),
                                           env.dir + QStringLiteral("/tls/server-cert.pem")});
        QCOMPARE(openssl.exitCode, 0);
        QVERIFY(openssl.out.startsWith("sha256 Fingerprint="));
        if (exitCode == 0) {
            QCOMPARE(tool.out, openssl.out);
        } else {
            QVERIFY(tool.out.isEmpty());
            QVERIFY2(tool.err.contains("untrusted"), tool.err.constData());
            QVERIFY(tool.err.contains(openssl.out.trimmed())); // says which certificate it was shown
        }
    }

    void adminToolWritesTlsSettings_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("verifyName");
        QTest::newRow("none: as before") << QStringList{} << 0 << QString() << true;
        QTest::newRow("CA") << QStringList{"--tls-ca", "/etc/quillon/ca.pem"} << 0 << "/etc/quillon/ca.pem" << true;
        QTest::newRow("CA, name not checked") << QStringList{"--tls-ca", "ca.pem", "--no-verify-name"} << 0 << "ca.pem" << false;
        QTest::newRow("name option alone") << QStringList{"--no-verify-name"} << 2 << QString() << true;
        QTest::newRow("CA without a path") << QStringList{"--tls-ca"} << 2 << QString() << true;
        QTest::newRow("unknown option") << QStringList{"--tls-ca", "ca.pem", "--insecure"} << 2 << QString() << true;
    }
    void adminToolWritesTlsSettings()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        const QString path = dir.filePath(QStringLiteral("written.json"));
        QFile::remove(path);
        const ProcessResult tool = run(QStringLiteral(QUILLON_ADMIN_TOOL),
                                       QStringList{QStringLiteral("write-settings"), path, QStringLiteral("db.lan"),
                                                   QStringLiteral("3306"), QStringLiteral("quillon_client")}
                                           + options,
                                       "pw\n");
        QCOMPARE(tool.exitCode, exitCode);
        QFile file(path);
        if (exitCode != 0) {
            QVERIFY(!file.exists());
            return;
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        quillon::ConnectionSettings settings;
        QVERIFY(quillon::parseConnectionSettings(file.readAll(), settings));
        QCOMPARE(settings.host, QStringLiteral("db.lan"));
        QCOMPARE(settings.password, QStringLiteral("pw"));
        QTEST(settings.tls.caFile, "caFile");
        QTEST(settings.tls.verifyHostName, "verifyName");
    }
};

QTEST_MAIN(TestDatabaseTls)
#include "tst_database_tls.moc"
