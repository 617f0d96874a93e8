#include "mariadb_driver.h"
#include "write_retry.h"

#include <QtTest>

using quillon::sql::WriteRetry;

// Which failures a write is sent again after, and how the attempts are paced.
class TestWriteRetry : public QObject
{
    Q_OBJECT

    // A clock that moves only when the retry pauses.
    struct FakeTime {
        qint64 now = 0;
        QList<int> pauses;
        double random = 0.5;
        WriteRetry::Seams seams()
        {
            return {[this] { return now; }, [this](int ms) { pauses << ms; now += ms; }, [this] { return random; }};
        }
    };

private slots:
    // The one list the client and the consoles share: a lost session (2026 is how a cut
    // under TLS shows), a cluster node not ready, a lost certification. A refusal the server
    // means (a duplicate key, a denied right, a bad statement) is not sent again.
    void retriedFailures_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("retried");
        QTest::addColumn<bool>("sessionLost");
        QTest::newRow("server gone 2006") << "2006" << true << true;
        QTest::newRow("lost in a query 2013") << "2013" << true << true;
        QTest::newRow("cut under TLS 2026") << "2026" << true << true;
        QTest::newRow("refused 2003") << "2003" << true << true;
        QTest::newRow("server shutting down 1053") << "1053" << true << true;
        QTest::newRow("connection killed 1927") << "1927" << true << true;
        QTest::newRow("node not ready 1047") << "1047" << true << false;
        QTest::newRow("commit failed 1180") << "1180" << true << false;
        QTest::newRow("certification or deadlock 1213") << "1213" << true << false;
        QTest::newRow("duplicate key 1062") << "1062" << false << false;
        QTest::newRow("access denied 1045") << "1045" << false << false;
        QTest::newRow("no such table 1146") << "1146" << false << false;
        QTest::newRow("lock wait timeout 1205") << "1205" << false << false;
        QTest::newRow("no code") << "" << false << false;
        QTest::newRow("not a number") << "HY000" << false << false;
    }
    void retriedFailures()
    {
        QFETCH(QString, code);
        QFETCH(bool, retried);
        QFETCH(bool, sessionLost);
        QCOMPARE(quillon::sql::isRetryableError(code), retried);
        QCOMPARE(quillon::sql::isLostSessionError(code), sessionLost);
        FakeTime time;
        WriteRetry retry({}, time.seams());
        QCOMPARE(retry.again(code), retried);
        QCOMPARE(time.pauses.size(), retried ? 1 : 0);
    }

    // Pauses double from the first to the longest and are drawn from their upper half, so
    // desktops that failed together come back spread out; attempts stop before the budget
    // is spent, however often the fault repeats.
    void pacedWithinBudget_data()
    {
        QTest::addColumn<double>("random");
        QTest::addColumn<QList<int>>("firstPauses");
        QTest::newRow("lowest draw") << 0.0 << QList<int>{50, 100, 200, 400, 500, 500};
        QTest::newRow("highest draw") << 0.999 << QList<int>{99, 199, 399, 799, 999, 999};
    }
    void pacedWithinBudget()
    {
        QFETCH(double, random);
        QFETCH(QList<int>, firstPauses);
        FakeTime time;
        time.random = random;
        const WriteRetry::Schedule schedule{100, 1000, 5000};
        WriteRetry retry(schedule, time.seams());
        int attempts = 1;
        while (retry.again(QStringLiteral("2013")))
            ++attempts;
        QCOMPARE(time.pauses.mid(0, firstPauses.size()), firstPauses);
        QVERIFY(time.now < schedule.budgetMs);
        QCOMPARE(retry.attempts(), attempts + 1);
        // Spent: no further attempt, and no pause for it.
        const int paused = int(time.pauses.size());
        QVERIFY(!retry.again(QStringLiteral("2013")));
        QCOMPARE(time.pauses.size(), paused);
    }

    // Time spent in the attempts themselves (a statement that waited for its answer) counts too.
    void slowAttemptsUseTheBudget()
    {
        FakeTime time;
        WriteRetry retry({100, 1000, 3000}, time.seams());
        time.now += 2950;
        QVERIFY(!retry.again(QStringLiteral("2013")));
        QVERIFY(time.pauses.isEmpty());
    }
};

QTEST_MAIN(TestWriteRetry)
#include "tst_write_retry.moc"
