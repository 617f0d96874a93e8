/*
 * Checks that the desktop programs and the admin tool reach the database over verified TLS or not
 * at all, and that a refusal says why. Tests point the shared connection settings, or a settings
 * file, at a test server, often through a local relay that counts connections, records bytes,
 * hides the server's TLS offer or drops traffic. The connection code then runs for real, and
 * message boxes, warning lines, relay counters and server tables are compared with the row's data.
 * The settings are global, so a test picks its account first and changes the port or TLS fields
 * before it connects.
 */
#include "client_fixture.h"
#include "background_session.h"
#include "database_backup.h"
#include "database_connection.h"
#include "heartbeat.h"
#include "message_recorder.h"
#include "server_tls.h"
#include "tcp_relay.h"
#include "test_database.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTemporaryDir>

using clientfixture::child;
using testsupport::Account;

namespace {

// checkRefusalBox compares these two as prefixes, so they must match the programs' wording to the
// letter, including the three dots.
const QString kClientWarning = QStringLiteral("Could not connect to database server, pls check your connection...");
const QString kConsoleWarning = QStringLiteral("Could not connect to database, pls check...");

// The list lives outside WarningLog because a Qt message handler is a plain function pointer: its
// lambda can capture nothing and needs a place it can reach without an object.
QStringList &warnings()
{
    static QStringList lines;
    return lines;
}

// Keeps the process's warnings while alive, so a test can read the log line a failure left.
class WarningLog
{
public:
    // Clearing first makes the later count of one warning refer to this log's lifetime alone.
    // While the handler is installed, messages do not reach the previous one, and types other than
    // warnings are dropped.
    WarningLog()
    {
        warnings().clear();
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg)
                warnings() << text;
        });
    }
    // Puts back the handler found at construction, so nested logs would have to end in reverse
    // order, as scoped objects do.
    ~WarningLog() { qInstallMessageHandler(m_previous); }

private:
    QtMessageHandler m_previous = nullptr;
};

// Asks the server itself which cipher protects the default connection. The answer is one row of
// name and value, so column 1 holds the cipher, and it is empty for a session in clear. A failed
// query gives an empty string too, so callers that expect an empty result should know that the
// session is open.
QString sessionCipher()
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")) || !query.next())
        return {};
    return query.value(1).toString();
}

QString nativeErrorOfLastOpen() { return quillon::lastConnectionError().nativeErrorCode(); }

// The one box a refusal shows: the program's own words, then the reason.
void checkRefusalBox(const MessageRecorder &recorder, int program, const QString &reason)
{
    // QCOMPARE and QVERIFY2 return from this helper only, so after a failure here the calling test
    // still runs its next lines, though it is already marked as failed. The size check comes first
    // because first() needs a list that is not empty.
    const QStringList texts = recorder.texts();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().startsWith(program == 0 ? kClientWarning : kConsoleWarning), qPrintable(texts.first()));
    QVERIFY2(texts.first().contains(QStringLiteral("\n\nReason: ")) && texts.first().contains(reason),
             qPrintable(texts.first()));
}

// Everything that once fell back to the default connection, and so signed in without the
// program's checks, after a refusal.
void tryEveryFallback()
{
    // A query built without a connection uses the default one. It must fail here, because the
    // refused connection may not be left in a usable state.
    QSqlQuery plain;
    QVERIFY(!plain.exec(QStringLiteral("SELECT 1")));
    QSqlTableModel model;
    model.setTable(QStringLiteral("Ticket"));
    QVERIFY(!model.select());
    // database() opens a closed default connection unless told otherwise, so this line is one more
    // attempt to sign in and not just a look at the state. Callers therefore compare the relay's
    // connection count again after this helper.
    QVERIFY(!QSqlDatabase::database().isOpen());
}

// An exitCode of -1 means that the process did not start, crashed or ran out of time. The tool's
// expected codes in these tests are 0, 1 and 2, so such a failure cannot pass for a refusal.
struct ProcessResult {
    int exitCode = -1;
    QByteArray out, err;
};

// Runs a program to its end and collects both output streams. The input is handed over whole at
// the start, which is how the admin tool gets its password without showing it among the arguments.
ProcessResult run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Closing the channel sends end of file once the buffered input is written; a program that
    // reads its input to the end would otherwise wait until the time limit.
    process.closeWriteChannel();
    ProcessResult result;
    // waitForFinished is also false when the program could not be started. After a time-out the
    // process is killed when the QProcess goes out of scope, so no child outlives the call.
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace

// QTest runs the private slots in their order here, and a slot with a _data twin runs once for
// each row of it. The folder and the second authority are made once and shared by the rows;
// account and TLS settings are set anew inside the tests.
class TestDatabaseTls : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString otherCa; // an authority the test server's certificate does not come from

    // The data tables carry the program as a number: 0 is the client, and other values give the
    // console. checkRefusalBox reads the same number to choose the expected wording.
    static quillon::Program programOf(int program)
    {
        return program == 0 ? quillon::Program::Client : quillon::Program::Console;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The script writes a second, unrelated authority into dir/other. The test server's
        // certificate was not signed by it, so a connection that trusts this ca.pem must fail on
        // the chain, although the file itself is a valid authority.
        const ProcessResult made = run(QStringLiteral("bash"), {QStringLiteral(QUILLON_SOURCE_DIR "/scripts/make-tls.sh"),
                                                                dir.filePath(QStringLiteral("other")),
                                                                QStringLiteral("127.0.0.1")});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        otherCa = dir.filePath(QStringLiteral("other/ca.pem"));
        // Without an authority in the test settings, the tests that expect a connection would be
        // refused for lack of one, so the run stops here with a clear cause.
        QVERIFY(!testsupport::tlsSettings().caFile.isEmpty());
    }

    void init() { clientfixture::failOnUnboundSlots(); }

    void programAccountsConnectOverTls_data()
    {
        // The enum is stored as an int and cast back after QFETCH, which avoids registering
        // Account as a meta type.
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
        // The account is chosen first and one field is then changed on top of it, so that
        // connectDatabase sees the row's value.
        testsupport::useAccount(Account(account));
        quillon::connectionSettings().tls.verifyHostName = verifyName;
        MessageRecorder recorder;
        // Both accounts sign in as Program::Client here: the rows vary the account and the name
        // check, not the program.
        QVERIFY(quillon::connectDatabase(quillon::Program::Client));
        QVERIFY(recorder.boxes.isEmpty());
        // A successful connect alone would not prove encryption, so the server is asked for the
        // cipher in use.
        QVERIFY(!sessionCipher().isEmpty());
    }

    // Settings that name no authority connect to nothing; turning TLS off must be said, and the
    // server still refuses the program accounts in clear: both sides hold the line.
    void programAccountsWithoutTlsRefused_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<int>("account");
        QTest::addColumn<bool>("off");
        // An empty code means that the refusal came before the server could answer; 1045 is the
        // server's own "access denied", which shows that the sign-in got as far as the account
        // check.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("reason");
        QTest::newRow("client, no TLS settings") << 0 << int(Account::Client) << false << QString() << "no certificate authority";
        QTest::newRow("console, no TLS settings") << 1 << int(Account::Console) << false << QString() << "no certificate authority";
        QTest::newRow("client, TLS off") << 0 << int(Account::Client) << true << "1045" << "the server refused the account";
        QTest::newRow("console, TLS off") << 1 << int(Account::Console) << true << "1045" << "the server refused the account";
    }
    void programAccountsWithoutTlsRefused()
    {
        QFETCH(int, program);
        QFETCH(int, account);
        QFETCH(bool, off);
        QFETCH(QString, code);
        QFETCH(QString, reason);
        const testsupport::DbEnv &env = testsupport::dbEnv();
        // The relay changes nothing in this test. It stands in front of the server to count
        // connections, which tells a refusal made in the program from one made by the server.
        testsupport::TcpRelay relay(QHostAddress::LocalHost, quint16(env.port));
        QVERIFY(relay.begin());
        testsupport::useAccount(Account(account));
        quillon::ConnectionSettings &settings = quillon::connectionSettings();
        settings.port = relay.port();
        // Resetting the whole structure removes the authority that useAccount's settings may
        // carry, and only then is the off switch set. With off false the settings name neither an
        // authority nor a wish for clear text.
        settings.tls = {};
        settings.tls.off = off;
        // The note must be there exactly when TLS is turned off: for off = true isEmpty() has to
        // be false, which equals !off.
        QCOMPARE(quillon::unencryptedNote().isEmpty(), !off);
        MessageRecorder recorder;
        QVERIFY(!quillon::connectDatabase(programOf(program)));
        QCOMPARE(nativeErrorOfLastOpen(), code);
        checkRefusalBox(recorder, program, reason);
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Database Error"));
        // Without either setting nothing at all went to the server.
        QCOMPARE(relay.connections(), off ? 1 : 0);
        // The count must stay where it was, 0 or 1, after the fallbacks: a closed default
        // connection may not dial the server behind the program's back.
        tryEveryFallback();
        QCOMPARE(relay.connections(), off ? 1 : 0);
    }

    void certificateProblemsFailWithReason_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("verifyName");
        QTest::addColumn<QString>("reason");
        const QString missing = dir.filePath(QStringLiteral("missing.pem"));
        // "other" and "setting" are markers that the test swaps for real paths; the remaining
        // values are used as they stand.
        QTest::newRow("other authority, name checked") << 0 << QStringLiteral("other") << true << "not signed by the certificate authority";
        // Leaving out the name check must not leave out the chain check, so this row expects the
        // same reason as the one above.
        QTest::newRow("other authority, chain only") << 1 << QStringLiteral("other") << false << "not signed by the certificate authority";
        QTest::newRow("missing CA file") << 0 << missing << true << "cannot read the CA file " + missing;
        // The file exists and can be read, but it is a JSON settings file, so this reaches the
        // check for a certificate and not the one for a missing file.
        QTest::newRow("CA file holds no certificate") << 1 << QStringLiteral("setting") << false << "holds no PEM certificate";
        // Qt's MySQL driver splits its connect options at semicolons, so this path would arrive as
        // /tmp/a with b.pem left over as a separate option. The path has to be refused before it
        // gets to the driver.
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
        // writeSettingsFolder returns the folder, so the file name is added here.
        if (caFile == QLatin1String("setting"))
            caFile = testsupport::writeSettingsFolder(dir.path(), Account::Client) + QStringLiteral("/setting.json");
        testsupport::useAccount(program == 0 ? Account::Client : Account::Console);
        // Assigning the whole structure replaces both fields at once and leaves the off switch at
        // its default.
        quillon::connectionSettings().tls = {caFile, verifyName};

        // The log starts just before the connection, so warnings from the setup above do not count
        // towards the one line expected below.
        WarningLog log;
        MessageRecorder recorder;
        QVERIFY(!quillon::connectDatabase(programOf(program)));
        QVERIFY(!quillon::isDatabaseConnected());
        checkRefusalBox(recorder, program, reason);
        // Exactly one line: a refusal is logged once, with host, port and the same reason that the
        // box shows.
        QCOMPARE(warnings().size(), 1);
        const QString prefix =
            QStringLiteral("Database connection to 127.0.0.1:%1 refused: ").arg(testsupport::dbEnv().port);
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
        // The connection goes to the relay's address, which the certificate does not name, while
        // the certificate itself is still the server's own. The chain is therefore valid and the
        // name is the one thing that differs.
        settings.host = QStringLiteral("127.0.0.2");
        settings.port = relay.port();
        settings.tls.verifyHostName = verifyName;

        WarningLog log;
        MessageRecorder recorder;
        // With the check on, the result must be false, and with it off true, so the expected value
        // is the row's flag turned round.
        QCOMPARE(quillon::connectDatabase(quillon::Program::Client), !verifyName);
        if (verifyName) {
            QCOMPARE(warnings().size(), 1);
            checkRefusalBox(recorder, 0, QStringLiteral("the server's certificate is not for 127.0.0.2"));
            // Refused in the handshake: neither the account nor anything after it went out.
            QCOMPARE(relay.connections(), 1);
            QVERIFY(!relay.fromClient().contains(testsupport::dbEnv().clientUser.toUtf8()));
            // The fallbacks run against a relay that is still listening, so a second sign-in would
            // show up as connection number 2.
            tryEveryFallback();
            QCOMPARE(relay.connections(), 1);
        } else {
            QVERIFY(recorder.boxes.isEmpty());
            QVERIFY(!sessionCipher().isEmpty());
        }
    }

    // A relay that hides the server's TLS offer, hoping the desktop carries on in clear: the
    // desktop stops at the greeting, having sent not one byte, whatever the name check says,
    // and nothing opens a second session later.
    void strippedTlsRefusedBeforeAnyCredential_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<bool>("verifyName");
        QTest::newRow("client") << 0 << true;
        QTest::newRow("console") << 1 << true;
        QTest::newRow("client, name not checked") << 0 << false;
        QTest::newRow("console, name not checked") << 1 << false;
    }
    void strippedTlsRefusedBeforeAnyCredential()
    {
        QFETCH(int, program);
        QFETCH(bool, verifyName);
        // The relay strips from its first connection, so the program never sees a greeting that
        // offers TLS.
        testsupport::TcpRelay relay(QHostAddress::LocalHost, quint16(testsupport::dbEnv().port),
                                    testsupport::TcpRelay::Mode::StripTls);
        QVERIFY(relay.begin());
        testsupport::useAccount(program == 0 ? Account::Client : Account::Console);
        quillon::connectionSettings().port = relay.port();
        quillon::connectionSettings().tls.verifyHostName = verifyName;

        MessageRecorder recorder;
        QVERIFY(!quillon::connectDatabase(programOf(program)));
        checkRefusalBox(recorder, program, QStringLiteral("the server did not offer encryption"));
        // The TCP connection itself is made and counts as 1. In the MySQL protocol the server
        // speaks first, so the client can read the greeting, find no TLS offer and leave before it
        // has sent a byte.
        QCOMPARE(relay.connections(), 1);
        QCOMPARE(relay.fromClient(), QByteArray());
        tryEveryFallback();
        QCOMPARE(relay.connections(), 1);
        // Comparing the bytes again, and not just the count, also covers data sent over the
        // connection that was already counted.
        QCOMPARE(relay.fromClient(), QByteArray());
    }

    // A worker's session (reports, export, knowledge, alerts) and a backup's are made by the same
    // driver with the program's options: a relay that starts stripping after the program signed in
    // learns nothing from them either.
    void workerSessionsRefuseStrippedTls_data()
    {
        QTest::addColumn<QString>("session");
        QTest::newRow("worker") << QStringLiteral("worker");
        QTest::newRow("background checks") << QStringLiteral("background");
        QTest::newRow("backup") << QStringLiteral("backup");
    }
    void workerSessionsRefuseStrippedTls()
    {
        QFETCH(QString, session);
        testsupport::TcpRelay relay(QHostAddress::LocalHost, quint16(testsupport::dbEnv().port));
        QVERIFY(relay.begin());
        testsupport::useAccount(Account::Console);
        quillon::connectionSettings().port = relay.port();
        // The first sign-in passes through an honest relay and must succeed, because the sessions
        // under test are made from a program that is already connected.
        QVERIFY(quillon::connectDatabase(quillon::Program::Console));
        QCOMPARE(relay.connections(), 1);
        relay.setMode(testsupport::TcpRelay::Mode::StripTls);
        // This snapshot holds the first session's bytes. The comparison at the end fails if the
        // second session, or the first one in the meantime, sends as much as one byte more.
        const QByteArray before = relay.fromClient();

        if (session == QLatin1String("worker")) {
            QSqlDatabase db;
            QString why;
            // The new session is asked for under its own name, with the default connection named
            // as its source; the reason comes back through why and not in a box.
            QVERIFY(!quillon::openWorkerSession(&db, QLatin1String(QSqlDatabase::defaultConnection),
                                                QStringLiteral("stripped_worker"), &why));
            QCOMPARE(why, QStringLiteral("the server did not offer encryption"));
            // The handle has to be let go before removeDatabase, since Qt warns about a connection
            // that is still in use when a QSqlDatabase copy of it is alive.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("stripped_worker"));
        } else if (session == QLatin1String("background")) {
            // The flag is atomic because the posted job may set it from another thread.
            std::atomic_bool ran{false};
            {
                // The inner block destroys the session before the flag is read, so the check below
                // looks at the final state and not at a job still waiting.
                quillon::BackgroundSession checks(QStringLiteral("stripped_checks"));
                QVERIFY(checks.post([&ran](const QSqlDatabase &db) { ran = db.isOpen(); }));
                // post returns before the connection is made, so the count is polled while events
                // are processed. Reaching 2 proves that the session did dial, without which an
                // unset flag would mean little.
                QTRY_COMPARE(relay.connections(), 2);
            }
            QVERIFY(!ran);
        } else {
            namespace bk = quillon::backup;
            const quillon::ConnectionSettings &c = quillon::connectionSettings();
            bk::DbLogin login = bk::liveLogin(c.host, c.port, c.userName, c.password);
            QString why;
            // The login made from host, port and account carries no TLS choice until this call
            // fills in connectOptions from the same settings.
            QVERIFY(quillon::settingsTlsConnectOptions(c, &login.connectOptions, &why));
            const bk::Outcome outcome = bk::writeBackup(login, dir.filePath(QStringLiteral("stripped.sql.gz")));
            QVERIFY(!outcome.ok);
            // The wording comes from further down than the program's own checks, so either name of
            // the protocol is accepted.
            QVERIFY2(outcome.error.contains(QLatin1String("SSL")) || outcome.error.contains(QLatin1String("TLS")),
                     qPrintable(outcome.error));
        }
        // One connection from the sign-in and one from the refused session give 2, whichever
        // branch ran.
        QCOMPARE(relay.connections(), 2);
        QCOMPARE(relay.fromClient(), before);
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
        // An empty Ticket table lets the test read the submitted case back without a WHERE clause,
        // and the issue type added next gives the dialog's list its "Printer" entry.
        testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("issueType")});
        QVERIFY(testsupport::adminExec(QStringLiteral("INSERT INTO issueType (issueType) VALUES ('Printer')")));
        testsupport::TcpRelay relay(QHostAddress::LocalHost, quint16(env.port));
        QVERIFY(relay.begin());
        QTemporaryDir settingsDir;
        {
            // The braces close the file, and so write it out, before the dialog reads it. The port
            // in it is the relay's, which puts the whole session through the capture.
            QFile file(settingsDir.filePath(QStringLiteral("setting.json")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            const bool admin = Account(account) == Account::Admin;
            file.write(quillon::serializeConnectionSettings(
                env.host, admin ? env.adminPassword : env.clientPassword, QString::number(relay.port()),
                admin ? env.adminUser : env.clientUser,
                tls ? testsupport::tlsSettings() : quillon::TlsSettings{QString(), true, true}));
        }
        quillon::setSettingsDirectoryOverride(settingsDir.path());
        // The dialog sends this name along with the case, so it serves as a second marker to look
        // for on the wire.
        qputenv("USERNAME", "wire.watcher");
        // The time in milliseconds makes the text different from run to run, so a hit in the table
        // or the capture belongs to this submission.
        const QString secret = QStringLiteral("printer-password-is-Zebra-7-%1").arg(QDateTime::currentMSecsSinceEpoch());

        MessageRecorder recorder;
        {
            QuillonClientDialog dialog;
            auto *type = child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType"));
            auto *level = child<QComboBox>(dialog, QStringLiteral("comboBox_IssueLevel"));
            QVERIFY(type->findText(QStringLiteral("Printer")) >= 0);
            // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the
            // user. The signal is therefore emitted by hand, here and for the level, to run what a
            // real choice would run.
            type->setCurrentIndex(type->findText(QStringLiteral("Printer")));
            emit type->activated(type->currentIndex());
            QVERIFY(level->findText(QStringLiteral("3")) >= 0);
            level->setCurrentIndex(level->findText(QStringLiteral("3")));
            emit level->activated(level->currentIndex());
            child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))->setPlainText(secret);
            child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"))->click();
            // Checked while the dialog is alive: a session in clear in the first row, or an
            // encrypted one in the second, would make the comparison of the two captures
            // meaningless.
            QVERIFY2(tls == !sessionCipher().isEmpty(), "the session's encryption is not what the settings asked for");
        }
        QCOMPARE(recorder.texts(), QStringList{QStringLiteral("Your case request has been sent to Helpdesk, they will hand it ASAP!")});
        QCOMPARE(testsupport::adminScalar(QStringLiteral("SELECT issueDescription FROM Ticket")).toString(), secret);

        const QByteArray wire = relay.captured();
        // An empty or tiny capture would pass the "not found" checks below without proving
        // anything.
        QVERIFY(wire.size() > 1000);
        // The same three searches are expected to fail over TLS and to succeed in clear, so each
        // row shows that the other one means something.
        QCOMPARE(wire.contains(secret.toUtf8()), !tls);
        QCOMPARE(wire.contains("wire.watcher"), !tls);
        QCOMPARE(wire.contains("INSERT INTO"), !tls);
    }

    // A link that drops every packet: the window keeps answering while the background check
    // waits out the dead link, and the employee is told once, quietly, not with a box.
    void deadLinkNeverHoldsTheWindow()
    {
        const testsupport::DbEnv &env = testsupport::dbEnv();
        testsupport::TcpRelay relay(QHostAddress::LocalHost, quint16(env.port));
        QVERIFY(relay.begin());
        QTemporaryDir settingsDir;
        QVERIFY(quillon::writeSettingsFile(settingsDir.filePath(QStringLiteral("setting.json")),
                                           quillon::serializeConnectionSettings(
                                               env.host, env.clientPassword, QString::number(relay.port()),
                                               env.clientUser, testsupport::tlsSettings())));
        quillon::setSettingsDirectoryOverride(settingsDir.path());
        qputenv("USERNAME", "dead.link");
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        QVERIFY(quillon::isDatabaseConnected());
        // The dialog is never shown, so isVisible() would be false whatever the banner does;
        // isVisibleTo asks whether it would be seen if the dialog were. A missing or hidden label
        // gives an empty string.
        const auto banner = [&dialog] {
            auto *label = dialog.findChild<QLabel *>(QStringLiteral("label_AlertBanner"));
            return label && label->isVisibleTo(&dialog) ? label->text() : QString();
        };
        auto *watch = dialog.findChild<QTimer *>(QStringLiteral("timer_OwnCases"));
        QVERIFY(watch);
        // Shortens the wait between checks so that several run within the next 300 ms. The banner
        // must stay empty after them, which shows that a healthy link causes no notice.
        watch->setInterval(50);
        QTest::qWait(300);
        QVERIFY(banner().isEmpty());

        relay.setDropping(true);
        testsupport::Heartbeat beat;
        // The check's read gives up after its time-out (10 s); the notice follows.
        QTRY_VERIFY_WITH_TIMEOUT(banner().contains(QLatin1String("cannot be reached")), 40000);
        // The beat stops before the gap is read, so the work of the checks below is not measured
        // with it.
        beat.stop();
        // Not a freeze: the 50 ms beat never waited for the link (a wait on it would be seconds).
        QVERIFY2(beat.longestGap() < 1000,
                 qPrintable(QStringLiteral("the window stood still for %1 ms").arg(beat.longestGap())));
        QVERIFY(recorder.boxes.isEmpty());
        // The dialog is declared after the relay and is destroyed first, so the link is restored
        // here and closing the session does not meet dropped packets.
        relay.setDropping(false);
    }

    void adminToolPrintsServerFingerprint_data()
    {
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<int>("exitCode");
        // The empty path is not passed on: the tool then gets host and port alone and prints the
        // fingerprint without checking the certificate.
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

        // openssl computes the fingerprint from the server's certificate file, independently of
        // the tool, which has to get it over the network.
        const ProcessResult openssl = run(QStringLiteral("openssl"),
                                          {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                                           QStringLiteral("-sha256"), QStringLiteral("-in"),
                                           env.dir + QStringLiteral("/tls/server-cert.pem")});
        QCOMPARE(openssl.exitCode, 0);
        // The test depends on this exact label in lower case, since the tool's output is compared
        // with this text byte for byte, line end included.
        QVERIFY(openssl.out.startsWith("sha256 Fingerprint="));
        if (exitCode == 0) {
            QCOMPARE(tool.out, openssl.out);
        } else {
            // On a failed check standard output stays empty, so a script that captures it cannot
            // pick up the fingerprint of an untrusted server; the error text carries it instead.
            QVERIFY(tool.out.isEmpty());
            QVERIFY2(tool.err.contains("untrusted"), tool.err.constData());
            QVERIFY(tool.err.contains(openssl.out.trimmed())); // says which certificate it was shown
        }
    }

    // The admin tool's own sessions are the programs' sessions: over TCP with an authority, a server
    // (or a relay) that offers no TLS is refused before the administrator's name or password is
    // sent; through an honest relay the same command signs in.
    void adminToolRefusesStrippedTls_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("stripped");
        // Three commands, each with and without stripping, make six rows. The honest row shows
        // that the same arguments work, so the stripped one fails because of the relay and not
        // because of a wrong option.
        for (const char *command : {"employee-accounts", "staff-account", "backup"}) {
            QTest::addRow("%s, TLS stripped", command) << QString::fromLatin1(command) << true;
            QTest::addRow("%s, TLS kept", command) << QString::fromLatin1(command) << false;
        }
    }
    void adminToolRefusesStrippedTls()
    {
        QFETCH(QString, command);
        QFETCH(bool, stripped);
        const testsupport::DbEnv &env = testsupport::dbEnv();
        testsupport::TcpRelay relay(QHostAddress::LocalHost, quint16(env.port),
                                    stripped ? testsupport::TcpRelay::Mode::StripTls : testsupport::TcpRelay::Mode::Pass);
        QVERIFY(relay.begin());
        QTemporaryDir work;
        // The first two commands take the server from these options. The backup command reads it
        // from a settings file instead, so the list is not added there.
        const QStringList server{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                 QString::number(relay.port()), QStringLiteral("--tls-ca"), env.tlsCa};
        QStringList arguments;
        QString password = env.adminPassword;
        if (command == QLatin1String("employee-accounts")) {
            // No employee has this name, so the command has to sign in and read the table to find
            // that out, and it then ends with an error that the honest row looks for.
            arguments = QStringList{command, QStringLiteral("--user"), env.adminUser, QStringLiteral("--out"),
                                    work.path(), QStringLiteral("--employee"), QStringLiteral("Nobody Here")}
                        + server;
        } else if (command == QLatin1String("staff-account")) {
            // Dropping first clears an account left by the row before. The new one starts with
            // isActive 0, so the value tells afterwards whether enable got through: 1 in the
            // honest row, 0 in the stripped one.
            QVERIFY(testsupport::adminExec(QStringLiteral("CALL DropStaffAccount('tls.tester')")));
            QVERIFY(testsupport::adminExec(QStringLiteral("CALL CreateStaffAccount('tls.tester', 'pw', 'Engineer', 0, 0)")));
            arguments = QStringList{command, QStringLiteral("enable"), QStringLiteral("tls.tester"),
                                    QStringLiteral("--user"), env.adminUser}
                        + server;
        } else {
            const QString settings = work.filePath(QStringLiteral("setting"));
            QVERIFY(QDir().mkpath(settings));
            // User and password are left empty in the file, because the backup signs in with
            // --user and the password from standard input.
            QVERIFY(quillon::writeSettingsFile(settings + QStringLiteral("/setting.json"),
                                               quillon::serializeConnectionSettings(
                                                   QStringLiteral("127.0.0.1"), QString(),
                                                   QString::number(relay.port()), QString(),
                                                   testsupport::tlsSettings())));
            arguments = QStringList{command, work.filePath(QStringLiteral("backup.sql.gz")), QStringLiteral("--settings"),
                                    settings, QStringLiteral("--user"), env.consoleUser};
            password = env.consolePassword;
        }
        const ProcessResult tool = run(QStringLiteral(QUILLON_ADMIN_TOOL), arguments, password.toUtf8() + '\n');
        if (!stripped) {
            // Signed in: the employee command got as far as reading the Employee table.
            if (command == QLatin1String("employee-accounts"))
                QVERIFY2(tool.err.contains("no employee named"), tool.err.constData());
            else
                QVERIFY2(tool.exitCode == 0, tool.err.constData());
            if (command == QLatin1String("staff-account"))
                QCOMPARE(testsupport::adminScalar(QStringLiteral("SELECT isActive FROM HelpDesk_Team WHERE userName = 'tls.tester'")).toInt(), 1);
            return;
        }
        QCOMPARE(tool.exitCode, 1);
        QVERIFY2(tool.err.contains("the server did not offer encryption"), tool.err.constData());
        // A lower bound only, as the number of tries is not what matters here; it proves that the
        // tool did reach the relay before the next line finds no bytes from it.
        QVERIFY(relay.connections() >= 1);
        QCOMPARE(relay.fromClient(), QByteArray());
        // A refused backup may not leave a file behind that could be taken for a good one. For the
        // other two commands this holds anyway.
        QVERIFY(!QFile::exists(work.filePath(QStringLiteral("backup.sql.gz"))));
        if (command == QLatin1String("staff-account"))
            QCOMPARE(testsupport::adminScalar(QStringLiteral("SELECT isActive FROM HelpDesk_Team WHERE userName = 'tls.tester'")).toInt(), 0);
    }

    void adminToolWritesTlsSettings_data()
    {
        // In the rows with exit code 2 the last three columns are fillers, since the test returns
        // before it reads them.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("verifyName");
        QTest::addColumn<bool>("off");
        // A file that names no authority and does not turn TLS off would connect to nothing.
        QTest::newRow("none") << QStringList{} << 2 << QString() << true << false;
        QTest::newRow("CA") << QStringList{"--tls-ca", "/etc/quillon/ca.pem"} << 0 << "/etc/quillon/ca.pem" << true << false;
        QTest::newRow("CA, name not checked") << QStringList{"--tls-ca", "ca.pem", "--no-verify-name"} << 0 << "ca.pem" << false << false;
        QTest::newRow("TLS off, explicitly") << QStringList{"--no-tls"} << 0 << QString() << true << true;
        QTest::newRow("CA and TLS off") << QStringList{"--tls-ca", "ca.pem", "--no-tls"} << 2 << QString() << true << false;
        QTest::newRow("name option alone") << QStringList{"--no-verify-name"} << 2 << QString() << true << false;
        QTest::newRow("CA without a path") << QStringList{"--tls-ca"} << 2 << QString() << true << false;
        QTest::newRow("unknown option") << QStringList{"--tls-ca", "ca.pem", "--insecure"} << 2 << QString() << true << false;
    }
    void adminToolWritesTlsSettings()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        const QString path = dir.filePath(QStringLiteral("written.json"));
        // The rows share one path, so the file of the row before is removed; otherwise a refused
        // call would seem to have written it.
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
        // It holds the account's password: nobody but its owner reads it.
        QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(file.open(QIODevice::ReadOnly));
        quillon::ConnectionSettings settings;
        // The file is read back with the programs' own parser, so the test covers what they would
        // see and not how the JSON is laid out. The password comes back as "pw", without the line
        // end it was sent with.
        QVERIFY(quillon::parseConnectionSettings(file.readAll(), settings));
        QCOMPARE(settings.host, QStringLiteral("db.lan"));
        QCOMPARE(settings.password, QStringLiteral("pw"));
        // QTEST takes the expected value straight from the named column of the row, which is why
        // these three columns have no QFETCH above.
        QTEST(settings.tls.caFile, "caFile");
        QTEST(settings.tls.verifyHostName, "verifyName");
        QTEST(settings.tls.off, "off");
    }
};

// The test class with Q_OBJECT is defined in this source file and not in a header, so its
// generated meta-object code has to be included below it.
QTEST_MAIN(TestDatabaseTls)
#include "tst_database_tls.moc"
