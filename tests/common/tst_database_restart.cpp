#include "database_connection.h"
#include "message_recorder.h"
#include "test_database.h"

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
        insert.prepare(QStringLiteral("INSERT INTO Ticket (employeeName) VALUES (:n)"));
        insert.bindValue(QStringLiteral(":n"), QStringLiteral("after restart"));
        // The driver's reconnect option brings the session back by itself.
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        QCOMPARE(testsupport::adminScalar(QStringLiteral("SELECT COUNT(*) FROM Ticket")).toInt(), 1);
        QVERIFY(recorder.boxes.isEmpty());
    }
};

QTEST_MAIN(TestDatabaseRestart)
#include "tst_database_restart.moc"
