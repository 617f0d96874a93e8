/*
 * Exercises opening the program's default database connection under the client and console
 * accounts and checks what the user is told when it fails. Each test selects an account first,
 * because that fills the shared connection settings, then changes them if it needs a failure, and
 * only then connects. Statements under test go through the default connection, while the admin
 * helpers look at the server from outside it. init clears tables only, so no test may count on a
 * connection left by another.
 */
#include "database_connection.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>

using testsupport::Account;

class TestDatabaseConnection : public QObject
{
    Q_OBJECT

    static bool runs(const QString &sql, const QVariantList &values = {})
    {
        // A query built without a connection uses the default one, so the statement runs with the
        // rights of the account that connected last.
        QSqlQuery query;
        query.prepare(sql);
        // Values are bound by position, so even the named placeholders :n and :d are filled in
        // list order.
        for (const QVariant &value : values)
            query.addBindValue(value);
        return query.exec();
    }

    // Asks the server how many sessions the account holds, which also counts sessions this process
    // has lost track of. Another program logged in under the same account would be counted too.
    static int sessionsOf(const QString &user)
    {
        return testsupport::adminScalar(
                   QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = ?"), {user})
            .toInt();
    }

private slots:
    void init() { testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("HelpDesk_Team")}); }

    void connectsSilently()
    {
        MessageRecorder recorder;
        testsupport::useAccount(Account::Client);
        QVERIFY(quillon::connectDatabase(quillon::Program::Client));
        QVERIFY(quillon::isDatabaseConnected());
        QVERIFY(recorder.boxes.isEmpty());
        QCOMPARE(QSqlDatabase::database().databaseName(), QStringLiteral("HelpDesk"));
    }

    void failureWarnsOnce_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<bool>("wrongPassword");
        QTest::addColumn<QString>("text");
        const QString client = QStringLiteral("Could not connect to database server, pls check your connection...");
        const QString console = QStringLiteral("Could not connect to database, pls check...");
        // The program's own words, then why, in words a person understands.
        const QString password = QStringLiteral("\n\nReason: the server refused the account name or password.");
        // The %1 stays open here because the port is not known until the test has picked one.
        const QString down = QStringLiteral("\n\nReason: no database server answers at 127.0.0.1 port %1.");
        QTest::newRow("client, wrong password") << 0 << true << client + password;
        QTest::newRow("client, server down") << 0 << false << client + down;
        QTest::newRow("console, wrong password") << 1 << true << console + password;
        QTest::newRow("console, server down") << 1 << false << console + down;
    }
    void failureWarnsOnce()
    {
        QFETCH(int, program);
        QFETCH(bool, wrongPassword);
        QFETCH(QString, text);
        testsupport::useAccount(program == 0 ? Account::Client : Account::Console);
        if (wrongPassword) {
            // Has to come after useAccount, which supplies the correct password that this makes
            // wrong.
            quillon::connectionSettings().password += QStringLiteral("x");
        } else {
            QTcpServer probe; // a port nobody listens on once the probe closes
            // With no port given, the system picks a free one.
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            quillon::connectionSettings().port = probe.serverPort();
            // The port must be read before close(), after which serverPort() returns 0.
            text = text.arg(probe.serverPort());
            probe.close();
        }
        MessageRecorder recorder;
        QVERIFY(!quillon::connectDatabase(program == 0 ? quillon::Program::Client : quillon::Program::Console));
        QVERIFY(!quillon::isDatabaseConnected());
        // A single box must carry both the program's sentence and the reason.
        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Database Error"));
        QCOMPARE(recorder.lastText(), text);
        QCOMPARE(recorder.boxes.first().kind, quillon::BoxKind::Warning);
    }

    void reconnectTwiceLeavesOneSession()
    {
        MessageRecorder recorder;
        testsupport::useAccount(Account::Console);
        QVERIFY(quillon::connectDatabase(quillon::Program::Console));
        QVERIFY(quillon::connectDatabase(quillon::Program::Console));
        // Shows that the connection left by the second call is usable, not just reported as open.
        QVERIFY(runs(QStringLiteral("SELECT 1")));
        // The one session is the current connection. A first connection left open would make it 2.
        QCOMPARE(sessionsOf(testsupport::dbEnv().consoleUser), 1);
        QVERIFY(recorder.boxes.isEmpty());
    }

    void textRoundTripsExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes") << QStringLiteral("O'Brien \"x\" `y`");
        QTest::newRow("backslash and wildcards") << QStringLiteral("a\\b%c_d\\%");
        QTest::newRow("comment and drop") << QStringLiteral("x'); DROP TABLE Ticket; -- ");
        // The emoji lies outside the basic plane and needs four bytes in UTF-8, so a three-byte
        // character set could not store it.
        QTest::newRow("chinese and emoji") << QStringLiteral("打印机坏了 \U0001F5A8");
        QTest::newRow("long") << QString(5000, QLatin1Char('z'));
    }
    void textRoundTripsExactly()
    {
        QFETCH(QString, text);
        MessageRecorder recorder;
        testsupport::useAccount(Account::Client);
        QVERIFY(quillon::connectDatabase(quillon::Program::Client));
        // The name column gets at most the first 191 characters and the description the whole
        // text. For the 5000-character row that means 191 and 5000, so a silent cut in the
        // description would show.
        QVERIFY(runs(QStringLiteral("INSERT INTO Ticket (employeeName, issueDescription) VALUES (:n, :d)"),
                     {text.left(191), text}));
        // Read back through the admin helper, so the stored value is checked apart from the
        // connection that wrote it.
        const auto rows = testsupport::adminRows(QStringLiteral("SELECT employeeName, issueDescription FROM Ticket"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().at(0).toString(), text.left(191));
        QCOMPARE(rows.first().at(1).toString(), text);
    }

    // The accounts the programs use may do only what their program needs.
    void accountPrivileges_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("client reads lookups") << 0 << "SELECT * FROM issueType" << true;
        QTest::newRow("client submits a case") << 0 << "INSERT INTO Ticket (employeeName) VALUES ('x')" << true;
        // No matching row is needed: an UPDATE or DELETE that finds nothing still succeeds, so the
        // result depends on permission alone.
        QTest::newRow("client updates its address") << 0 << "UPDATE ChatList SET ipAddress = '127.0.0.1' WHERE employeeName = 'x'" << true;
        QTest::newRow("client reads staff accounts") << 0 << "SELECT * FROM HelpDesk_Team" << false;
        // Naming a single column shows that the client has no column-level right on the staff
        // table either.
        QTest::newRow("client reads staff user names") << 0 << "SELECT userName FROM HelpDesk_Team" << false;
        QTest::newRow("client changes a case") << 0 << "UPDATE Ticket SET itEngineer = 'me' WHERE id = 1" << false;
        QTest::newRow("client deletes a case") << 0 << "DELETE FROM Ticket WHERE id = 1" << false;
        QTest::newRow("client drops a table") << 0 << "DROP TABLE News" << false;
        QTest::newRow("console reads staff accounts") << 1 << "SELECT * FROM HelpDesk_Team" << true;
        QTest::newRow("console updates a case") << 1 << "UPDATE Ticket SET itEngineer = 'me' WHERE id = 1" << true;
        QTest::newRow("console deletes a case") << 1 << "DELETE FROM Ticket WHERE id = 1" << false;
        // Were this or the DROP above permitted, it would really change the schema that other
        // tests use.
        QTest::newRow("console changes the schema") << 1 << "ALTER TABLE Ticket ADD COLUMN x INT" << false;
    }
    void accountPrivileges()
    {
        QFETCH(int, account);
        QFETCH(QString, sql);
        QFETCH(bool, allowed);
        MessageRecorder recorder;
        testsupport::useAccount(account == 0 ? Account::Client : Account::Console);
        QVERIFY(quillon::connectDatabase(account == 0 ? quillon::Program::Client : quillon::Program::Console));
        // Only success or failure is compared, so each statement must be valid SQL on existing
        // tables. Otherwise a mistyped one would pass as a refusal.
        QCOMPARE(runs(sql), allowed);
    }
};

QTEST_MAIN(TestDatabaseConnection)
#include "tst_database_connection.moc"
