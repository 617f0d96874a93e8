/*
 * Runs jobs through a JobRunner against a real test server and checks which of them run, in what
 * order, on which session, and whose results come back. A job runs on the runner's worker thread;
 * its result is handed to a callback through the test's event loop, so the QTRY macros, which keep
 * that loop turning, are needed for anything to arrive. Gate makes the timing certain by blocking
 * the worker while a test fills the queue.
 */
#include "connection_settings.h"
#include "job_runner.h"
#include "test_database.h"

#include <QSemaphore>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace quillon;

namespace {

// Switches the program-wide settings to the console account and returns a copy, so a test can
// spoil its own without touching the shared ones.
ConnectionSettings consoleSettings()
{
    testsupport::useAccount(testsupport::Account::Console);
    return connectionSettings();
}

// The server numbers its sessions, so equal numbers mean the same session. A failed query gives
// -1, which the tests' checks for a number above 0 catch.
qint64 sessionId(const JobSession &session)
{
    QSqlQuery query(session.db);
    return query.exec(QStringLiteral("select connection_id()")) && query.next() ? query.value(0).toLongLong() : -1;
}

// Holds the runner's thread until released, so that later jobs wait in its queue.
struct Gate {
    // entered is signalled by the worker once it is inside the job; release is signalled by the
    // test to let it go on.
    QSemaphore entered, release;
    // Returns once the worker is blocked, or fails after ten seconds. The job uses this gate's
    // semaphores, so the gate has to be released before it goes out of scope.
    void hold(JobRunner &runner, QObject *context)
    {
        runner.post<int>(
            QStringLiteral("gate"), context,
            [this](const JobSession &, const CancelToken &) {
                entered.release();
                release.acquire();
                return 0;
            },
            [](int) {});
        QVERIFY(entered.tryAcquire(1, 10000));
    }
};

} // namespace

class TestJobRunner : public QObject
{
    Q_OBJECT

private slots:
    // Every job of one runner on one session, opened once and on the worker thread.
    void jobsShareOneSession()
    {
        JobRunner runner(consoleSettings(), QStringLiteral("tst-one-session"), QStringLiteral("HelpDesk"));
        QObject context;
        QList<qint64> ids;
        QList<bool> onWorker;
        // Each job gets a kind of its own, read 0 to read 4; with a common kind the later ones
        // would push out those still waiting.
        for (int i = 0; i < 5; ++i)
            runner.post<qint64>(
                QStringLiteral("read %1").arg(i), &context,
                [&onWorker](const JobSession &session, const CancelToken &) {
                    onWorker << (QThread::currentThread() != qApp->thread());
                    return sessionId(session);
                },
                [&ids](qint64 id) { ids << id; });
        QTRY_COMPARE(ids.size(), 5);
        QVERIFY(ids.first() > 0);
        // A set keeps equal ids once, so size 1 means that all five jobs saw the same session.
        QCOMPARE(QSet<qint64>(ids.cbegin(), ids.cend()).size(), 1);
        QCOMPARE(onWorker, QList<bool>(5, true));
        QCOMPARE(runner.sessionsOpened(), 1);
    }

    // Of several jobs of one kind posted while the thread is busy, only the newest runs;
    // other kinds keep their place.
    void aNewerJobOfTheKindDropsTheWaitingOne()
    {
        JobRunner runner(consoleSettings(), QStringLiteral("tst-supersede"), QStringLiteral("HelpDesk"));
        QObject context;
        Gate gate;
        gate.hold(runner, &context);
        QStringList ran, delivered;
        const auto post = [&](const QString &kind, const QString &name) {
            return runner.post<QString>(
                kind, &context,
                [&ran, name](const JobSession &, const CancelToken &) {
                    ran << name;
                    return name;
                },
                [&delivered](const QString &name) { delivered << name; });
        };
        const CancelToken first = post(QStringLiteral("refresh"), QStringLiteral("first"));
        post(QStringLiteral("other"), QStringLiteral("other"));
        post(QStringLiteral("refresh"), QStringLiteral("second"));
        // The token is cancelled as soon as the newer job is posted, while the gate still holds
        // the worker.
        QVERIFY(first.isCancelled());
        gate.release.release();
        QTRY_COMPARE(delivered.size(), 2);
        // Posted as first, other, second: first is dropped, and second waits at its own place
        // behind other instead of taking over the place of first.
        QCOMPARE(ran, (QStringList{QStringLiteral("other"), QStringLiteral("second")}));
        QCOMPARE(delivered, ran);
        QTRY_COMPARE(runner.pending(), 0);
    }

    // A running job is told to stop, by Cancel or by a newer job of its kind; it stops at
    // its next check and nothing it returns reaches the context.
    void aRunningJobStops_data()
    {
        QTest::addColumn<bool>("byNewerJob");
        QTest::newRow("cancel") << false;
        QTest::newRow("newer job of the kind") << true;
    }
    void aRunningJobStops()
    {
        QFETCH(bool, byNewerJob);
        JobRunner runner(consoleSettings(), QStringLiteral("tst-cancel"), QStringLiteral("HelpDesk"));
        QObject context;
        QSemaphore started;
        // Shared ownership keeps the counter alive for the runner's copy of the job, and it is
        // atomic because the worker counts while the test reads.
        auto statements = std::make_shared<std::atomic_int>(0);
        QList<int> delivered;
        const auto slowJob = [&started, statements](const JobSession &session, const CancelToken &cancel) {
            started.release();
            int run = 0;
            // A report's statements, each checked before it starts.
            for (; run < 200 && !cancel.isCancelled(); ++run) {
                QSqlQuery query(session.db);
                query.exec(QStringLiteral("select sleep(0.02)"));
                ++*statements;
            }
            return run;
        };
        runner.post<int>(QStringLiteral("report"), &context, slowJob, [&delivered](int n) { delivered << n; });
        // Waits until the job is really running; cancelled earlier, it would merely be dropped
        // from the queue.
        QVERIFY(started.tryAcquire(1, 10000));
        if (byNewerJob)
            runner.post<int>(QStringLiteral("report"), &context,
                             [](const JobSession &, const CancelToken &) { return -1; },
                             [&delivered](int n) { delivered << n; });
        else
            runner.cancel(QStringLiteral("report"));
        QTRY_COMPARE(runner.pending(), 0);
        // Left alone, the job would run 200 statements of 20 ms, about four seconds. Fewer than 50
        // shows that it stopped early, with room for a slow machine.
        QVERIFY2(*statements < 50, qPrintable(QString::number(*statements)));
        // Lets a result that is still queued arrive, so a wrong delivery would show in the next
        // comparison.
        QCoreApplication::processEvents();
        QCOMPARE(delivered, byNewerJob ? QList<int>{-1} : QList<int>{});
    }

    // The page that asked is closed before its figures come back: they are dropped.
    void aResultToADeletedContextIsDropped()
    {
        JobRunner runner(consoleSettings(), QStringLiteral("tst-context"), QStringLiteral("HelpDesk"));
        auto *context = new QObject;
        QObject other;
        Gate gate;
        // The gate's job belongs to other, since context is deleted while the gate is still
        // closed.
        gate.hold(runner, &other);
        int delivered = 0;
        std::atomic_bool ran{false};
        runner.post<int>(
            QStringLiteral("page"), context,
            [&ran](const JobSession &, const CancelToken &) {
                ran = true;
                return 1;
            },
            [&delivered](int) { ++delivered; });
        delete context;
        gate.release.release();
        // The job itself still runs although its context is gone; just the callback is left out.
        QTRY_VERIFY(ran.load());
        QTRY_COMPARE(runner.pending(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 0);
    }

    // Settings that reach no server: the job is told why and the runner goes on; settings
    // given later are used by the next job.
    void aRefusedSessionIsTheJobsError()
    {
        ConnectionSettings wrong = consoleSettings();
        wrong.password += QStringLiteral("x");
        JobRunner runner(wrong, QStringLiteral("tst-refused"), QStringLiteral("HelpDesk"));
        QObject context;
        QStringList errors;
        QList<qint64> ids;
        const auto post = [&] {
            runner.post<QPair<QString, qint64>>(
                QStringLiteral("read"), &context,
                [](const JobSession &session, const CancelToken &) {
                    // When the session was refused the error is set and no query is tried; -1
                    // takes the place of the id.
                    return qMakePair(session.error, session.error.isEmpty() ? sessionId(session) : -1);
                },
                [&](const QPair<QString, qint64> &result) {
                    errors << result.first;
                    ids << result.second;
                });
        };
        post();
        QTRY_COMPARE(errors.size(), 1);
        QVERIFY(!errors.first().isEmpty());
        // The same runner is kept, so the second job shows that new settings lead to a new attempt
        // after a refusal.
        runner.setSettings(consoleSettings());
        post();
        QTRY_COMPARE(errors.size(), 2);
        QVERIFY2(errors.last().isEmpty(), qPrintable(errors.last()));
        QVERIFY(ids.last() > 0);
    }
};

QTEST_MAIN(TestJobRunner)
#include "tst_job_runner.moc"
