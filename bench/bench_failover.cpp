// A node of the three-node cluster (scripts/cluster.sh) dies under steady submissions:
// how long until acknowledged writes resume, whether any request fails, how many writes lose
// certification, and how long the dead node needs to be back in service.
//
//   bench_failover --dir CLUSTER_DIR [--faults 5] [--writers 3] [--pause-ms 20] [--seconds 30]
//   (--faults 0: steady load for --seconds, no fault)
//
// Our side: writer threads, each with its own session through HAProxy opened like the client's,
// each submitting cases with service::submit (key, paced retries). Reference in the same run: the
// plain mariadb client (one process, --reconnect) sending the same INSERT through HAProxy.
// Prints one line per fault and a summary.

#include "bench_support.h"
#include "connection_settings.h"
#include "database_session.h"
#include "mariadb_driver.h"
#include "service_request.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <csignal>
#include <memory>
#include <vector>

namespace {

// Splits each line at its first '=', so a value may itself contain '=': "A=b=c" gives key "A" and
// value "b=c". Lines without '=' or with nothing before it are skipped. A file that can't be
// opened gives an empty map, and later lookups then yield empty strings.
QMap<QString, QString> readEnv(const QString &path)
{
    QMap<QString, QString> env;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray &line : file.readAll().split('\n'))
            if (const qsizetype eq = line.indexOf('='); eq > 0)
                env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    return env;
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Shared between the threads that record acknowledgements and the main thread that looks them up.
// The mutex guards only `times`; the two counters are atomic and are changed without it.
struct Acks {
    QMutex mutex;
    QList<qint64> times; // acknowledged submissions, ms since the epoch
    std::atomic_int failed{0};
    std::atomic_int resent{0};
    void add(qint64 t)
    {
        QMutexLocker lock(&mutex);
        times << t;
    }
    // The first acknowledgement at or after `from`.
    qint64 firstAfter(qint64 from)
    {
        QMutexLocker lock(&mutex);
        // 0 stands for "none found", which no real time since the epoch collides with. The whole
        // list is scanned because several writers take their time before they get the lock, so
        // entries can be out of order: with 100, 130, 120 and from = 110, best goes to 130 and
        // then to 120.
        qint64 best = 0;
        for (qint64 t : times)
            if (t >= from && (!best || t < best))
                best = t;
        return best;
    }
};

// Runs one statement on one node directly, not through HAProxy, and blocks the caller for up to 60
// s. The batch options leave bare values, one row per line. Only standard output is returned, so a
// failed statement yields an empty string, which the callers' toLongLong turns into 0.
QString adminSql(const QString &dir, int node, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("bash"), {QStringLiteral(QUILLON_SOURCE_DIR "/scripts/db.sh"), QStringLiteral("sql"),
                                     QStringLiteral("%1/node%2").arg(dir).arg(node), QStringLiteral("--batch"),
                                     QStringLiteral("--skip-column-names"), QStringLiteral("-e"), sql});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Blocks until the script ends, for at most 30 minutes, so a caller that must keep the main
// thread's events going runs it in a thread of its own. A timeout or a non-zero exit code gives
// false; the script's error output goes to our own.
bool clusterScript(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral(QUILLON_SOURCE_DIR "/scripts/cluster.sh")} + args);
    return p.waitForFinished(1800000) && p.exitCode() == 0;
}

int pidOf(const QString &dir, int node)
{
    QFile f(QStringLiteral("%1/node%2/mariadbd.pid").arg(dir).arg(node));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed().toInt() : 0;
}

// Writes that lost certification or were rolled back for a replicated one, summed over the nodes.
qlonglong conflicts(const QString &dir)
{
    qlonglong sum = 0;
    // The query returns a line per counter without its name. The order of the rows does not
    // matter, as both values only go into the sum.
    for (int n = 1; n <= 3; ++n)
        for (const QString &line : adminSql(dir, n,
                                            QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                                           "WHERE VARIABLE_NAME IN ('WSREP_LOCAL_CERT_FAILURES', "
                                                           "'WSREP_LOCAL_BF_ABORTS')"))
                                       .split(QLatin1Char('\n')))
            sum += line.toLongLong();
    return sum;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString dir = bench::option(args, QStringLiteral("--dir"), QString());
    const int faults = bench::option(args, QStringLiteral("--faults"), QStringLiteral("5")).toInt();
    const int writers = bench::option(args, QStringLiteral("--writers"), QStringLiteral("3")).toInt();
    const int pauseMs = bench::option(args, QStringLiteral("--pause-ms"), QStringLiteral("20")).toInt();
    // Without faults: how many writes lose certification under steady load alone.
    const int seconds = bench::option(args, QStringLiteral("--seconds"), QStringLiteral("30")).toInt();
    if (dir.isEmpty()) {
        std::fprintf(stderr, "usage: bench_failover --dir CLUSTER_DIR [--faults N] [--writers N] [--pause-ms MS]\n");
        return 2;
    }
    // The same file supplies the login and, later, the port of each node (QUILLON_NODE1_PORT to
    // QUILLON_NODE3_PORT), by which the node to kill is found.
    const QMap<QString, QString> env = readEnv(dir + QStringLiteral("/credentials.env"));
    quillon::ConnectionSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = env.value(QStringLiteral("QUILLON_DB_PORT")).toInt();
    settings.portText = QString::number(settings.port);
    settings.userName = env.value(QStringLiteral("QUILLON_DB_CLIENT_USER"));
    settings.password = env.value(QStringLiteral("QUILLON_DB_CLIENT_PASSWORD"));
    settings.tls.caFile = env.value(QStringLiteral("QUILLON_DB_TLS_CA"));

    Acks ours;
    // The thread functions hold references to this flag, to the settings and to the
    // acknowledgement lists, all locals of main. Each path that leaves main after the threads have
    // started must therefore set the flag and wait for them first.
    std::atomic_bool stop{false};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < writers; ++w) {
        // `w` is captured by value because the loop changes it before the thread runs. The threads
        // are only created here; they start after the first counts have been taken.
        threads.emplace_back(QThread::create([&, w] {
            // A Qt database connection may be used only in the thread that opened it, so each
            // writer has a connection name of its own and opens and removes it inside this
            // function.
            const QString name = QStringLiteral("writer%1").arg(w);
            QString why;
            // Keeps trying until a session opens. If `stop` is set first, the submission loop
            // below ends before its first round.
            while (!stop && !quillon::openSession(settings, name, QStringLiteral("HelpDesk"), &why))
                QThread::msleep(200);
            quillon::service::ServiceRequest request;
            request.employeeName = QStringLiteral("bench.writer%1").arg(w);
            request.department = QStringLiteral("IT");
            request.issueType = QStringLiteral("Printer");
            request.issueLevel = QStringLiteral("2");
            for (int i = 0; !stop; ++i) {
                request.description = QStringLiteral("failover bench %1-%2").arg(w).arg(i);
                // A new key for each case, made once before submit, so that retries inside that
                // call belong to the same case while the next round counts as a new one.
                request.submissionKey = quillon::service::newSubmissionKey();
                const quillon::service::Submission sent = quillon::service::submit(request, name);
                // The time is taken after submit returns, so it includes the retries: a write that
                // straddles the fault is acknowledged only once it is stored. Any other outcome
                // counts as failed, and the writer goes on with the next case.
                if (sent.outcome == quillon::service::Submission::Stored) {
                    ours.add(nowMs());
                    if (sent.resent)
                        ++ours.resent;
                } else {
                    ++ours.failed;
                    std::fprintf(stderr, "bench: a submission failed (%s %s)\n", qPrintable(sent.errorCode), qPrintable(sent.errorText));
                }
                QThread::msleep(ulong(pauseMs));
            }
            QSqlDatabase::removeDatabase(name);
        }));
    }

    // The reference: the command-line client through HAProxy, one session per statement (its own
    // --reconnect gives up on a session cut under TLS), the same INSERT.
    Acks reference;
    std::unique_ptr<QThread> rawThread(QThread::create([&] {
        // Built once, as the arguments are the same for each round. --no-defaults has to come
        // first for the client to accept it. The trailing SELECT prints "ok" only if the INSERT
        // went through, because the client stops at the first error in batch mode.
        const QStringList rawArgs{QStringLiteral("--no-defaults"), QStringLiteral("--protocol=tcp"),
                                  QStringLiteral("-h127.0.0.1"), QStringLiteral("-P%1").arg(settings.port),
                                  QStringLiteral("-u%1").arg(settings.userName),
                                  QStringLiteral("-p%1").arg(settings.password),
                                  QStringLiteral("--ssl-ca=%1").arg(settings.tls.caFile), QStringLiteral("--batch"),
                                  QStringLiteral("--skip-column-names"), QStringLiteral("HelpDesk"), QStringLiteral("-e"),
                                  QStringLiteral("INSERT INTO Ticket (employeeName,employeeDepartment,issueType,issueLevel,"
                                                 "issueDescription,issueStatus,issueCreateTime,itEngineer) VALUES "
                                                 "('bench.raw','IT','Printer','2','failover bench raw','Open',SYSDATE(),"
                                                 "'UnOwned'); SELECT 'ok';")};
        while (!stop) {
            QProcess raw;
            raw.start(QStringLiteral("mariadb"), rawArgs);
            // An attempt that hangs on the dead node holds up the next one for as long as 30 s,
            // and that delay is part of the reference's resume time. Attempts that don't print
            // "ok" are left out, not counted as failures.
            raw.waitForFinished(30000);
            if (raw.readAllStandardOutput().trimmed() == "ok")
                reference.add(nowMs());
            QThread::msleep(ulong(pauseMs));
        }
    }));
    rawThread->start();

    // The reference is already inserting at this point, while our writers start just below.
    const qlonglong conflictsBefore = conflicts(dir);
    const qlonglong casesBefore = adminSql(dir, 1, QStringLiteral("SELECT COUNT(*) FROM HelpDesk.Ticket")).toLongLong();
    for (auto &t : threads)
        t->start();
    // Lets the time pass on the main thread while its events are still served. The load is not
    // affected, since the writers and the reference run in their own threads.
    const auto wait = [&](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            app.processEvents(QEventLoop::AllEvents, 50);
    };
    wait(5000);

    QList<double> resumeOurs, resumeRaw, rejoin;
    for (int f = 1; f <= faults; ++f) {
        // Each fault starts from a whole cluster: three Synced nodes, all in service.
        for (int i = 0; i < 600 && !clusterScript({QStringLiteral("status"), dir}); ++i)
            wait(1000);
        // The node HAProxy gives sessions to now.
        QSqlDatabase probe = quillon::sql::addDatabase(QStringLiteral("probe"));
        QString why;
        int writer = 0;
        if (quillon::openSession(settings, QStringLiteral("probe"), QStringLiteral("HelpDesk"), &why)) {
            QSqlQuery q(QSqlDatabase::database(QStringLiteral("probe")));
            // Each node listens on its own port, so @@port, asked through HAProxy, tells which
            // node is behind it. If it answers with the value of QUILLON_NODE2_PORT, `writer`
            // becomes 2; it stays 0 if the session, the query or the match fails.
            if (q.exec(QStringLiteral("SELECT @@port")) && q.next())
                for (int n = 1; n <= 3; ++n)
                    if (env.value(QStringLiteral("QUILLON_NODE%1_PORT").arg(n)).toInt() == q.value(0).toInt())
                        writer = n;
        }
        // The handle has to be dropped before removeDatabase, or Qt warns that the connection is
        // still in use. The query object is already gone with the block above.
        probe = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        if (!writer) {
            std::fprintf(stderr, "bench: no writer node found: %s\n", qPrintable(why));
            break;
        }
        // Taken just before the signal, so the measured gap starts no later than the node's death.
        const qint64 killed = nowMs();
        ::kill(pidOf(dir, writer), SIGKILL);
        // Both sides get a window of 10 s. If no acknowledgement has arrived by then, the resume
        // time is recorded as -1.
        wait(10000);
        const qint64 a = ours.firstAfter(killed), r = reference.firstAfter(killed);
        resumeOurs << (a ? double(a - killed) : -1);
        resumeRaw << (r ? double(r - killed) : -1);
        // The clock starts after that window, so the rejoin time covers the restart alone and not
        // the 10 s the node was left down.
        QElapsedTimer back;
        back.start();
        // Back in service: started, caught up, Synced (cluster.sh waits for that).
        std::atomic_bool done{false};
        std::unique_ptr<QThread> starter(QThread::create([&] {
            clusterScript({QStringLiteral("start"), dir, QString::number(writer)});
            done = true;
        }));
        starter->start();
        // Checked in steps of 200 ms, so the rejoin time can be too long by about that much.
        while (!done)
            wait(200);
        starter->wait();
        rejoin << bench::msSince(back);
        std::printf("fault %d: node %d killed; our writes resumed after %.0f ms, the mariadb client's after %.0f ms; "
                    "node back in service after %.1f s\n",
                    f, writer, resumeOurs.last(), resumeRaw.last(), rejoin.last() / 1000);
        std::fflush(stdout);
        wait(3000);
    }
    stop = true;
    // The largest value, so 812, 640 and 1205 give 1205. An empty list has to be caught first,
    // because max_element would return the end iterator, which must not be dereferenced.
    const auto p100 = [](const QList<double> &v) { return v.isEmpty() ? 0.0 : *std::max_element(v.cbegin(), v.cend()); };
    for (auto &t : threads)
        t->wait();
    rawThread->wait();
    if (faults == 0)
        wait(seconds * 1000);
    const qlonglong casesAfter = adminSql(dir, 1, QStringLiteral("SELECT COUNT(*) FROM HelpDesk.Ticket")).toLongLong();
    const qlonglong conflictCount = conflicts(dir) - conflictsBefore;
    // Counts the rows of both sides, the reference's as well as our writers'. With no new rows the
    // share of conflicts is printed as 0 instead of dividing by zero; 3 conflicts in 1200 writes
    // would show as 0.25 %.
    const qlonglong writes = casesAfter - casesBefore;
    std::printf("summary: faults %lld, writers %d; our resume p100 %.0f ms (each: %s); mariadb client p100 %.0f ms; "
                "failed submissions %d; resends answered with the stored case %d; cases written %lld; "
                "certification conflicts %lld (%.2f %% of writes); rejoin p100 %.1f s\n",
                qlonglong(resumeOurs.size()), writers, p100(resumeOurs),
                qPrintable([&] {
                    QStringList s;
                    for (double v : resumeOurs)
                        s << QString::number(v, 'f', 0);
                    return s.join(QLatin1Char('/'));
                }()),
                p100(resumeRaw), int(ours.failed), int(ours.resent),
                writes, conflictCount, writes ? 100.0 * double(conflictCount) / double(writes) : 0.0,
                p100(rejoin) / 1000);
    return 0;
}
