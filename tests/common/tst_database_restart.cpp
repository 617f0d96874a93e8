#include "database_connection.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using testsupport::Account;

// The server goes away under a running program and comes back.
class TestDatabaseRestart : public QObject
{
    Q_OBJECT

private slots:
    void statementAfterRestartReconnects()
    {
        MessageRecorder recorder;
        testsupport::resetTables({QStringLiteral("Ticket")});
        testsupport::useAccount(Account::Client);
        QVERIFY(quillon::connectDatabase(quillon::Program::Client));
        QVERIFY(QSqlQuery().exec(QStringLiteral("SELECT 1")));

        QVERIFY(testsupport::stopServer());
        QSqlQuery whileDown;
        QVERIFY(!whileDown.exec(QStringLiteral("SELECT 1")));
        QVERIFY(testsupport::startServer());

        QSqlQuery insert;
        QVERIFY2(insert.prepare(QStringLiteral("INSERT INTO Ticket (employeeName) VALUES (:n)")), qPrintable(insert.lastError().text()));
        insert.bindValue(QStringLiteral(":n"), QStringLiteral("after restart"));
        // Nothing reconnected inside the failed statement; the next use of the program's
        // connection opened a new session, with every check of the first.
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        QCOMPARE(testsupport::adminScalar(QStringLiteral("SELECT COUNT(*) FROM Ticket")).toInt(), 1);
        QVERIFY(recorder.boxes.isEmpty());
    }

    // A session whose clock was moved (SET timestamp) dates no history row and no time the
    // programs store; only the administrator, who may write history directly anyway, replays
    // dated writes with it.
    void storedTimesComeFromTheServersOwnClock_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<bool>("moved");
        QTest::newRow("console account") << int(Account::Console) << false;
        QTest::newRow("administrator") << int(Account::Admin) << true;
    }
    void storedTimesComeFromTheServersOwnClock()
    {
        QFETCH(int, account);
        QFETCH(bool, moved);
        testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("CaseHistory")});
        QVERIFY(testsupport::adminExec(QStringLiteral("INSERT INTO Ticket (employeeName, issueStatus, itEngineer, "
                                                      "issueCreateTime) VALUES ('emp', 'Open', 'UnOwned', NOW())")));
        const QVariant id = testsupport::adminScalar(QStringLiteral("SELECT MAX(id) FROM Ticket"));
        QSqlDatabase db = testsupport::openConnection(QStringLiteral("moved_clock"), Account(account));
        {
            QSqlQuery session(db);
            QVERIFY(session.exec(QStringLiteral("SET timestamp = UNIX_TIMESTAMP('2019-06-01 12:00:00')")));
            QVERIFY(session.exec(QStringLiteral("SELECT YEAR(NOW())")) && session.next());
            QCOMPARE(session.value(0).toInt(), 2019);
            session.prepare(QStringLiteral("UPDATE Ticket SET issueStatus = 'Hold' WHERE id = ?"));
            session.addBindValue(id);
            QVERIFY2(session.exec(), qPrintable(session.lastError().text()));
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("moved_clock"));
        const int year = testsupport::adminScalar(QStringLiteral("SELECT YEAR(actionTime) FROM CaseHistory "
                                                                 "WHERE caseId = ? AND action = 'updated'"),
                                                  {id})
                             .toInt();
        if (moved)
            QCOMPARE(year, 2019);
        else
            QCOMPARE(year, testsupport::adminScalar(QStringLiteral("SELECT YEAR(SYSDATE())")).toInt());

        // The consoles' clock for solved times and audit lines is the server's, not the desktop's.
        testsupport::useAccount(Account::Console);
        QVERIFY(quillon::connectDatabase(quillon::Program::Console));
        QVERIFY(QSqlQuery().exec(QStringLiteral("SET timestamp = UNIX_TIMESTAMP('2019-06-01 12:00:00')")));
        const QDateTime server = testsupport::adminScalar(QStringLiteral("SELECT SYSDATE()")).toDateTime();
        QVERIFY(qAbs(quillon::serverTime().secsTo(server)) < 60);
    }
};

QTEST_MAIN(TestDatabaseRestart)
#include "tst_database_restart.moc"
