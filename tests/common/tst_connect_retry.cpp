/*
 * Checks the two decisions behind reconnecting to the database: how long to wait after a number of
 * failures, and whether an error code is worth another try. Both are plain static calls with the
 * random part passed in, so no server, clock or real waiting is involved.
 */
#include "connect_retry.h"

#include <QtTest>

using quillon::ConnectRetry;

// The pauses between tries: growing, capped, and spread so an office refused at once comes
// back at different moments.
class TestConnectRetry : public QObject
{
    Q_OBJECT

private slots:
    void pauseGrowsToTheCapWithJitter_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("lowMs");  // unit 0
        QTest::addColumn<int>("highMs"); // unit just below 1
        // The full pause doubles with each failure up to 30000, and the jitter picks from its
        // upper half. The fifth failure gives 1000 * 16 = 16000, hence 8000 to 15999; the sixth
        // would give 32000 and is cut to 30000.
        QTest::newRow("first try") << 1 << 500 << 999;
        QTest::newRow("second") << 2 << 1000 << 1999;
        QTest::newRow("fifth") << 5 << 8000 << 15999;
        QTest::newRow("at the cap") << 6 << 15000 << 29999;
        // Doubling 400 times would overflow an int, so the growth has to stop at the cap.
        QTest::newRow("long after the cap") << 400 << 15000 << 29999;
        QTest::newRow("no failure yet") << 0 << 500 << 999;
    }
    void pauseGrowsToTheCapWithJitter()
    {
        QFETCH(int, failures);
        QFETCH(int, lowMs);
        QFETCH(int, highMs);
        const ConnectRetry::Schedule schedule{1000, 30000};
        QCOMPARE(ConnectRetry::delayMs(schedule, failures, 0.0), lowMs);
        QCOMPARE(ConnectRetry::delayMs(schedule, failures, 0.9999999), highMs);
        QVERIFY(ConnectRetry::delayMs(schedule, failures, 0.5) > lowMs);
    }

    void onlyRefusalsThatPassAreRetried_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("retried");
        QTest::newRow("too many connections") << 1040 << true;
        QTest::newRow("account's own limit") << 1203 << true;
        QTest::newRow("shutting down") << 1053 << true;
        QTest::newRow("cluster node not ready") << 1047 << true;
        QTest::newRow("nothing listening") << 2003 << true;
        QTest::newRow("lost in the handshake") << 2013 << true;
        // From here on a new try would meet the same answer until someone changes the account or
        // the settings.
        QTest::newRow("wrong password") << 1045 << false;
        QTest::newRow("no right to the database") << 1044 << false;
        QTest::newRow("certificate refused") << 2026 << false;
        QTest::newRow("settings the driver refused") << 0 << false;
    }
    void onlyRefusalsThatPassAreRetried()
    {
        QFETCH(int, code);
        QFETCH(bool, retried);
        QCOMPARE(ConnectRetry::passesByItself(code), retried);
    }
};

QTEST_GUILESS_MAIN(TestConnectRetry)
#include "tst_connect_retry.moc"
