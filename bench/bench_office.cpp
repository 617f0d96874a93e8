// A whole office against one server: simulated desktops and consoles, each holding the sessions
// the programs hold and running the statements they run at start and on their timers, through the
// programs' own code (session open, form lookups, list models, case watch, alert check) over TLS.
// Starts are spread over the storm; a refused start tries again on the programs' own schedule.
//
//   bench_office --credentials FILE [--desktops 2000] [--consoles 20] [--storm 10] [--seconds 60]
//                [--within 60] [--threads 16] [--cases N (a label for the table)] [--reference] [--check]
//
// FILE is a server folder's credentials.env (or the test fixture's env file). With --check the exit
// status is 1 unless every program got in within --within seconds of the storm's start and no
// statement failed; figures are printed, never checked.
#include "alert_checker.h"
#include "bench_support.h"
#include "case_schema.h"
#include "connect_retry.h"
#include "contact_directory.h"
#include "console_settings.h"
#include "database_session.h"
#include "own_case_watch.h"
#include "quillonclientdialog.h"
#include "service_request.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace quillon;

namespace {

// Passed to openSession for the window session of both kinds of program.
const QString kDatabase = QStringLiteral("HelpDesk");

// Tallies shared by the worker threads. The counters are atomic, so they need no lock; the two
// lists are changed only while lock is held. main reads the lists after joining the threads.
struct Totals {
    std::atomic_int in{0};
    std::atomic_int refusals{0}; // refused opens that were tried again
    std::atomic_int errors{0};
    std::atomic_int failedPrograms{0};
    std::atomic_llong lastInMs{0};
    // Counts statements run, whether they succeeded or failed.
    std::atomic_llong statements{0};
    std::mutex lock;
    // Each thread adds its latencies in one go as it ends, so the list stays empty until the run
    // is stopped.
    QList<double> periodicMs; // during the steady phase
    QStringList firstErrors;
};

// State handed by reference to the worker threads. The settings and the clock are set before the
// first thread starts and are only read afterwards; stop and steady are atomic because main flips
// them while the threads run.
struct Run {
    ConnectionSettings desktop, console;
    qint64 stormMs = 10000;
    std::atomic_bool stop{false};
    // Until main sets this, checks run and are counted but their latencies are thrown away.
    std::atomic_bool steady{false};
    QElapsedTimer clock;
    Totals totals;
};

// Counts an error and keeps the text of the first ten, so that a failing run with thousands of
// programs doesn't hoard messages.
void noteError(Run &run, const QString &what)
{
    ++run.totals.errors;
    std::lock_guard<std::mutex> guard(run.totals.lock);
    if (run.totals.firstErrors.size() < 10)
        run.totals.firstErrors << what;
}

// One desktop or console: its sessions and what its timers run next.
struct Simulated {
    // False for a desktop, true for a console; it picks the settings, the statements at start and
    // the timer periods.
    bool console = false;
    QString user;
    // Names in Qt's connection registry. The struct keeps names and not QSqlDatabase handles,
    // because a connection should have no handle left when removeDatabase is called on its name.
    QString window, worker;
    // in is set once both sessions are open; gaveUp takes the program out of the thread's schedule
    // for good.
    bool in = false, gaveUp = false;
    // Refused opens so far, which the retry delay is worked out from.
    int failures = 0;
    // Milliseconds on the run's clock, as is contactsDueMs. One field can serve both purposes
    // because a program either is still trying to start or is already in.
    qint64 dueMs = 0;        // next start try, or next periodic check
    qint64 contactsDueMs = 0; // next contact-list refresh
    std::unique_ptr<OwnCaseWatch> watch;
    std::unique_ptr<alerts::AlertChecker> checker;

    // The false keeps the lookup from opening a closed connection by itself, which would hide a
    // lost session and add an uncounted connect.
    QSqlDatabase windowDb() const { return QSqlDatabase::database(window, false); }
    QSqlDatabase workerDb() const { return QSqlDatabase::database(worker, false); }
};

// Qt keeps the driver's code as text; an empty or non-numeric one becomes 0.
int nativeCode(const QSqlDatabase &db) { return db.lastError().nativeErrorCode().toInt(); }

// Counts one statement and returns true if it failed. A QSqlError that is not valid means success,
// so callers can pass lastError() unconditionally.
bool statementFailed(Run &run, const Simulated &p, const char *what, const QSqlError &error)
{
    ++run.totals.statements;
    if (!error.isValid())
        return false;
    noteError(run, QStringLiteral("%1 %2: %3").arg(p.user, QLatin1String(what), error.text()));
    return true;
}

// Runs the contact list's select and drops the model at once, since just the server's work matters
// here. Either branch adds one to the statement count.
void refresh(Run &run, Simulated &p)
{
    bool selected = false;
    // The variable may share its name with the namespace: a name in front of :: is looked up among
    // namespaces and types, so contacts:: still finds the functions.
    std::unique_ptr<QSqlTableModel> contacts(contacts::newContactListModel({}, nullptr, &selected, p.windowDb()));
    if (!selected)
        statementFailed(run, p, "contact list", contacts->lastError());
    else
        ++run.totals.statements;
}

// A refused open: tried again on the programs' own schedule, or given up as the program gives up.
bool refused(Run &run, Simulated &p, int code, const QString &why, qint64 nowMs)
{
    // Codes that don't pass by themselves end this program's run: it counts as failed, which also
    // lets main's wait for the storm end without it. Both ways out return false so that start can
    // return this call's result directly.
    if (!ConnectRetry::passesByItself(code)) {
        noteError(run, QStringLiteral("%1 refused for good (%2): %3").arg(p.user).arg(code).arg(why));
        p.gaveUp = true;
        ++run.totals.failedPrograms;
        return false;
    }
    ++run.totals.refusals;
    // The failure is counted first, so the first refusal asks for the delay of attempt 1. The
    // random share in [0, 1) keeps programs refused together from returning together. The delay
    // runs from nowMs, when the try began, so time spent in the refused open is part of it.
    p.dueMs = nowMs + ConnectRetry::delayMs({}, ++p.failures, QRandomGenerator::global()->generateDouble());
    return false;
}

// What the program does from its start until its window is filled and its checks run.
bool start(Run &run, Simulated &p, qint64 nowMs)
{
    const ConnectionSettings &settings = p.console ? run.console : run.desktop;
    QString why;
    if (!openSession(settings, p.window, kDatabase, &why)) {
        // The error belongs to the connection, so its code is read before removeDatabase discards
        // it. The temporary handle from windowDb() is gone by the end of this statement.
        const int code = nativeCode(p.windowDb());
        QSqlDatabase::removeDatabase(p.window);
        return refused(run, p, code, why, nowMs);
    }
    const QSqlDatabase db = p.windowDb();
    if (p.console) {
        refresh(run, p);
        // Kept for the later ticks, which call check on the same object.
        p.checker = std::make_unique<alerts::AlertChecker>(p.user);
    } else {
        // Added by hand, one for each of the three lookups below, because they go through no error
        // check here.
        run.totals.statements += 3;
        service::issueTypes(db);
        service::issueLevels(db);
        service::departmentOf(p.user, db);
        // Building the model runs its select; it is dropped at the end of the block without being
        // shown.
        std::unique_ptr<QSqlTableModel> open(service::newOpenCasesModel(p.user, nullptr, db));
        statementFailed(run, p, "open cases", open->lastError());
        refresh(run, p);
        // publishContact answers with an outcome and not a QSqlError, so a failure is wrapped in
        // one to pass through the same count. The made-up address is fixed for a given name within
        // a run: its second number is the name's length, 6 for user12, and the last two come from
        // the name's hash, each below 250.
        statementFailed(run, p, "publish contact",
                        contacts::publishContact(p.user, QStringLiteral("10.%1.%2.%3")
                                                             .arg(p.user.size() % 250)
                                                             .arg(qHash(p.user) % 250)
                                                             .arg(qHash(p.user) / 250 % 250),
                                                 p.user, db) == contacts::PublishOutcome::Failed
                            ? QSqlError(QStringLiteral("publish"), QStringLiteral("failed"), QSqlError::StatementError)
                            : QSqlError());
        for (const QString &table : {QString(schema::kNews), QString(schema::kTraining)}) {
            std::unique_ptr<QSqlTableModel> list(service::newInfoListModel(table, {}, nullptr, db));
            statementFailed(run, p, "info list", list->lastError());
        }
        // Lives as long as the program, so the first check and the periodic ones share one watch.
        p.watch = std::make_unique<OwnCaseWatch>(p.user);
    }
    // The checks' own session, as the program's background thread makes it.
    QSqlDatabase worker;
    // Runs on the same thread as the later checks: a Qt SQL connection may be used only by the
    // thread that created it.
    if (!openWorkerSession(&worker, p.window, p.worker, &why)) {
        const int code = nativeCode(worker);
        // The local handle is released before the name is removed; the error code has already been
        // read from it.
        worker = QSqlDatabase();
        QSqlDatabase::removeDatabase(p.worker);
        // A program without its checks' session is not in, so the window's session is given up
        // too. The next try starts from the beginning, and the statements above run and count
        // again.
        QSqlDatabase::database(p.window, false).close();
        QSqlDatabase::removeDatabase(p.window);
        return refused(run, p, code, why, nowMs);
    }
    p.in = true;
    ++run.totals.in;
    // The clock is read again because nowMs is when the try began; the figure must include the
    // opens and the statements of the start itself.
    run.totals.lastInMs = std::max<qint64>(run.totals.lastInMs, run.clock.elapsed());
    const qint64 period = p.console ? alerts::kDefaultCheckMs : QuillonClientDialog::kOwnCasesCheckMs;
    // Both timers count from the beginning of the start, as the periods differ between desktops
    // and consoles.
    p.dueMs = nowMs + period;
    p.contactsDueMs = nowMs + (p.console ? kDefaultRefreshMs : QuillonClientDialog::kContactsRefreshMs);
    // The first check runs at once, as the window's start runs it.
    const QSqlDatabase checks = p.workerDb();
    const QSqlError error = p.console ? p.checker->check(checks, run.clock.elapsed()).error : p.watch->check(checks).error;
    // A failed first check is noted as an error, but the program stays in and goes on with its
    // timer.
    statementFailed(run, p, "first check", error);
    return true;
}

// One tick of a program that is in: the contact list if its time has come, then the check.
// Contacts have no wake-up of their own; work calls this when the check is due, so a refresh waits
// for the next check.
void periodic(Run &run, Simulated &p, qint64 nowMs, QList<double> *latencies)
{
    if (nowMs >= p.contactsDueMs) {
        refresh(run, p);
        // Advanced from the old due time and not from now, so lateness doesn't stretch the average
        // period.
        p.contactsDueMs += p.console ? kDefaultRefreshMs : QuillonClientDialog::kContactsRefreshMs;
    }
    // Started after the contact refresh, so that latencies hold the check alone.
    QElapsedTimer timer;
    timer.start();
    const QSqlDatabase checks = p.workerDb();
    const QSqlError error = p.console ? p.checker->check(checks, nowMs).error : p.watch->check(checks).error;
    const double ms = bench::msSince(timer);
    // statementFailed stands first so that it counts the check in both phases. Failed checks give
    // no latency, since a quick error would make the percentiles look better.
    if (!statementFailed(run, p, "check", error) && run.steady)
        latencies->append(ms);
    // Keeps the rhythm when a tick runs a little late: due at 1000 with a period of 500 and run at
    // 1200, the next is due at 1500, not 1700.
    p.dueMs += p.console ? alerts::kDefaultCheckMs : QuillonClientDialog::kOwnCasesCheckMs;
    // A tick that came late is not run twice: the timer's next one follows from now.
    if (p.dueMs < nowMs)
        p.dueMs = nowMs;
}

// A thread's loop over its own programs: it picks the one due longest, runs its start or tick to
// the end, and looks again. No other thread touches these programs, so they need no lock.
// Statements block, so programs of one shard delay each other; --threads sets how many can be
// waiting on the server at once.
void work(Run &run, std::vector<Simulated> &programs)
{
    QList<double> latencies;
    while (!run.stop) {
        // Looks 100 ms ahead and narrows to the earliest due time. At 5000 with programs due at
        // 5040, 4990 and 5300, next goes 5100, 5040, 4990 and the second program runs.
        qint64 next = run.clock.elapsed() + 100;
        Simulated *due = nullptr;
        for (Simulated &p : programs) {
            if (!p.gaveUp && p.dueMs < next) {
                next = p.dueMs;
                due = &p;
            }
        }
        const qint64 now = run.clock.elapsed();
        if (next > now) {
            // Short naps keep the thread responsive to stop even when nothing is due for long.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(next - now, 20)));
            continue;
        }
        // Reached without a program if the scan itself took over 100 ms, for instance when the
        // thread was not scheduled; the next round looks afresh.
        if (!due)
            continue;
        if (due->in)
            periodic(run, *due, now, &latencies);
        else
            start(run, *due, now);
    }
    // The sessions are closed by the thread that opened them, as Qt requires. Programs that were
    // not in have no registered names and are passed over.
    for (Simulated &p : programs) {
        for (const QString &name : {p.worker, p.window}) {
            if (QSqlDatabase::contains(name)) {
                QSqlDatabase::database(name, false).close();
                QSqlDatabase::removeDatabase(name);
            }
        }
    }
    // One merge per thread at the end, so recording a latency takes no lock during the
    // measurement.
    std::lock_guard<std::mutex> guard(run.totals.lock);
    run.totals.periodicMs += latencies;
}

// A reading of the server process; -1 marks a value that could not be read. cpuMs is the total
// since the server started, so only the difference of two samples says anything.
struct ServerSample {
    double cpuMs = -1;
    qint64 rssKiB = -1;
};

// Finds the process through its pid file and reads it from /proc, so the server must run on this
// machine. A missing file leaves the fields at -1 and the run goes on.
ServerSample sampleServer(const QString &pidFile)
{
    ServerSample sample;
    QFile pf(pidFile);
    if (!pf.open(QIODevice::ReadOnly))
        return sample;
    const QString pid = QString::fromLatin1(pf.readAll().trimmed());
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // The command name in parentheses may hold spaces, so splitting starts behind the last
        // one. Index 0 is then the third field of the stat line, the state, and indexes 11 and 12
        // are fields 14 and 15: user and system time.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // The times are in clock ticks: 250 ticks at 100 per second make 2500 ms.
        if (fields.size() > 12)
            sample.cpuMs = (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        // A line such as "VmRSS:   204800 kB" is cut to "204800 kB", and its first word is the
        // figure in KiB.
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                sample.rssKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return sample;
}

// Nearest rank on a sorted copy; the caller's list keeps its order. Ten values at 0.5 give 0.5 * 9
// + 0.5 = 5, the sixth value; 1.0 gives the largest. An empty list gives 0.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5)));
}

// Every session holds a descriptor here and one on the server.
void raiseOpenFiles(int needed)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // An ordinary process may raise its soft limit up to the hard one and no further. Falling
    // short is only a warning, and the run goes on.
    if (limit.rlim_cur < rlim_t(needed)) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t(needed));
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < rlim_t(needed))
        std::fprintf(stderr, "bench_office: open files limited to %llu, %d wanted (raise ulimit -n)\n",
                     static_cast<unsigned long long>(limit.rlim_cur), needed);
}

} // namespace

// Builds the programs, lets the threads run them, and takes samples at the edges of two phases:
// the storm, until everyone is in or has given up or time is out, and the steady phase after it.
// The threads are not paused between the phases. Once they are started, main works with the shared
// totals and not with the programs.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString credentials = bench::option(args, QStringLiteral("--credentials"), {});
    const int desktops = bench::option(args, QStringLiteral("--desktops"), QStringLiteral("2000")).toInt();
    const int consoles = bench::option(args, QStringLiteral("--consoles"), QStringLiteral("20")).toInt();
    const double stormS = bench::option(args, QStringLiteral("--storm"), QStringLiteral("10")).toDouble();
    const double steadyS = bench::option(args, QStringLiteral("--seconds"), QStringLiteral("60")).toDouble();
    const double withinS = bench::option(args, QStringLiteral("--within"), QStringLiteral("60")).toDouble();
    // At least one, because programs are dealt out by i % threads.
    const int threads = qMax(1, bench::option(args, QStringLiteral("--threads"), QStringLiteral("16")).toInt());
    const bool check = args.contains(QStringLiteral("--check"));
    const QMap<QString, QString> env = bench::readEnvFile(credentials);
    // Text that is not a number reads as 0, so mistyped values for both counts end here as well.
    if (env.isEmpty() || desktops < 0 || consoles < 0 || desktops + consoles == 0) {
        std::fprintf(stderr, "usage: bench_office --credentials FILE [--desktops N] [--consoles N] [--storm S] "
                             "[--seconds S] [--within S] [--threads N] [--check]\n");
        return 2;
    }
    const QString serverDir = env.value(QStringLiteral("QUILLON_DB_DIR"), QFileInfo(credentials).absolutePath());
    const QString pidFile = serverDir + QStringLiteral("/mariadbd.pid");
    // Two sessions per program, consoles counted double, and some for the rest: the defaults give
    // 2 * (2000 + 40) + 256 = 4336.
    raiseOpenFiles(2 * (desktops + 2 * consoles) + 256);

    Run run;
    run.desktop = bench::programSettings(env, QStringLiteral("CLIENT"));
    run.console = bench::programSettings(env, QStringLiteral("CONSOLE"));
    run.stormMs = qint64(stormS * 1000);

    // Sized once and not resized later, since each thread keeps a reference to its shard.
    std::vector<std::vector<Simulated>> shards(threads);
    for (int i = 0; i < desktops + consoles; ++i) {
        Simulated p;
        // The first desktops indexes are desktops and the rest consoles, numbered again from 0 for
        // their user names.
        p.console = i >= desktops;
        // The generated cases' employees (bench/generate-cases.sh), so each watch finds its own cases.
        p.user = p.console ? QStringLiteral("office.engineer%1").arg(i - desktops) : QStringLiteral("user%1").arg(i);
        // Connection names are shared by the whole process, across threads, so each carries the
        // program's index.
        p.window = QStringLiteral("office_window_%1").arg(i);
        p.worker = QStringLiteral("office_checks_%1").arg(i);
        // A uniformly random first try within the storm.
        p.dueMs = qint64(QRandomGenerator::global()->generateDouble() * double(run.stormMs));
        // Dealt in turn, which spreads the consoles too: with 2000 desktops and 16 threads,
        // consoles 2000 to 2015 land one on each thread.
        shards[i % threads].push_back(std::move(p));
    }

    const ServerSample atStart = sampleServer(pidFile);
    rusage toolAtStart{};
    getrusage(RUSAGE_SELF, &toolAtStart);
    run.clock.start();
    std::vector<std::thread> workers;
    // shard refers to the element inside shards, so the captured reference stays valid after the
    // loop moves on.
    for (auto &shard : shards)
        workers.emplace_back([&run, &shard] { work(run, shard); });

    const int everyone = desktops + consoles;
    const qint64 waitUntil = qint64(std::max(withinS, stormS) * 1000);
    // Programs still retrying hold the wait until its limit; those that gave up don't.
    while (run.totals.in + run.totals.failedPrograms < everyone && run.clock.elapsed() < waitUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Fixed at this moment: a program that gets in later still adds load, but no longer makes the
    // check pass.
    const bool allIn = run.totals.in == everyone;
    const qint64 allInMs = run.totals.lastInMs;
    const ServerSample stormEnd = sampleServer(pidFile);
    const int stormErrors = run.totals.errors;
    rusage toolAtStormEnd{};
    getrusage(RUSAGE_SELF, &toolAtStormEnd);

    run.steady = true;
    QElapsedTimer steady;
    steady.start();
    const ServerSample steadyStart = sampleServer(pidFile);
    rusage usageStart{};
    getrusage(RUSAGE_SELF, &usageStart);
    const qint64 statementsStart = run.totals.statements;
    // main only waits; the load goes on in the worker threads.
    while (steady.elapsed() < qint64(steadyS * 1000))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const ServerSample steadyEnd = sampleServer(pidFile);
    const double steadyMs = bench::msSince(steady);
    const qint64 steadyStatements = run.totals.statements - statementsStart;
    // Stays -1 if the status query fails.
    int connected = -1;
    {
        // The block ends the life of the handle and the query before the connection's name is
        // removed below. The server's count includes this connection too.
        QSqlDatabase admin = bench::adminConnection(env, QStringLiteral("office_admin"));
        QSqlQuery query(admin);
        if (query.exec(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Threads_connected'")) && query.next())
            connected = query.value(1).toInt();
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("office_admin"));
    rusage usageEnd{};
    getrusage(RUSAGE_SELF, &usageEnd);
    // Set after the sessions were counted, because the threads close theirs as soon as they see
    // it.
    run.stop = true;
    for (std::thread &t : workers)
        t.join();

    // Share of one core, so several busy cores give over 100: 1500 ms of CPU in 1000 ms is 150 %.
    // -1 means that a sample was unreadable.
    const auto cpuPercent = [](const ServerSample &a, const ServerSample &b, double ms) {
        return a.cpuMs < 0 || b.cpuMs < 0 || ms <= 0 ? -1.0 : 100.0 * (b.cpuMs - a.cpuMs) / ms;
    };
    // User plus system time; rusage splits each into whole seconds and microseconds.
    const auto cpuMsBetween = [](const rusage &a, const rusage &b) {
        return (b.ru_utime.tv_sec - a.ru_utime.tv_sec + b.ru_stime.tv_sec - a.ru_stime.tv_sec) * 1000.0
               + (b.ru_utime.tv_usec - a.ru_utime.tv_usec + b.ru_stime.tv_usec - a.ru_stime.tv_usec) / 1000.0;
    };
    const double toolCpuMs = cpuMsBetween(usageStart, usageEnd);
    // 1 when nobody got in, which keeps the divisions below from dividing by zero.
    const double stormMs = double(allInMs > 0 ? allInMs : 1);
    const QList<double> &lat = run.totals.periodicMs;
    std::fprintf(stderr,
                 "bench_office: %d desktops + %d consoles, storm %.0f s: %d in (last at %.1f s), %d refused and "
                 "tried again, %d gave up; storm: %d errors, server CPU %.1f %% of one core, RSS %lld MiB; load tool "
                 "CPU %.1f %% of one core\n",
                 desktops, consoles, stormS, int(run.totals.in), allInMs / 1000.0, int(run.totals.refusals),
                 int(run.totals.failedPrograms), stormErrors,
                 cpuPercent(atStart, stormEnd, stormMs), stormEnd.rssKiB / 1024,
                 100.0 * cpuMsBetween(toolAtStart, toolAtStormEnd) / stormMs);
    std::fprintf(stderr,
                 "bench_office: steady %.0f s: %lld statements (%.1f/s), periodic checks %lld, p50 %.2f ms, p99 "
                 "%.2f ms, max %.2f ms; server CPU %.1f %% of one core, RSS %lld MiB, %d sessions; load tool CPU "
                 "%.1f %%; errors in all %d\n",
                 steadyMs / 1000, steadyStatements, steadyStatements * 1000.0 / steadyMs, qint64(lat.size()),
                 percentile(lat, 0.5), percentile(lat, 0.99), percentile(lat, 1.0),
                 cpuPercent(steadyStart, steadyEnd, steadyMs), steadyEnd.rssKiB / 1024, connected,
                 100.0 * toolCpuMs / steadyMs, int(run.totals.errors));
    for (const QString &error : run.totals.firstErrors)
        std::fprintf(stderr, "bench_office: error: %s\n", qPrintable(error));
    // The reference: the command-line client running a desktop's check for a typical employee.
    double referenceMs = -1;
    // Runs after the threads have closed their sessions, so the reference meets a server without
    // this load. It stays -1 if not asked for or if the options file can't be written.
    if (args.contains(QStringLiteral("--reference"))) {
        // Removes itself with the options file, which is needed only during the client's runs.
        QTemporaryDir scratch;
        const QString options = scratch.filePath(QStringLiteral("client.cnf"));
        if (bench::writeClientOptions(options, env, QStringLiteral("CLIENT"))) {
            QString statement = OwnCaseWatch::kStatement;
            // The command-line client binds no values, so the placeholders are replaced by
            // literals; 0 stands for :fromId.
            statement.replace(QStringLiteral(":employeeName"), QStringLiteral("'user2'"))
                .replace(QStringLiteral(":fromId"), QStringLiteral("0"));
            referenceMs = bench::rawClientMs(options, {statement}, 5);
        }
    }
    bench::reportRow(QStringLiteral("office: %1 desktops + %2 consoles, storm in %3 s").arg(desktops).arg(consoles).arg(stormS),
                     bench::option(args, QStringLiteral("--cases"), {}), percentile(lat, 0.99), referenceMs, -1,
                     QStringLiteral("p99 of the periodic checks (reference: one check by the mariadb client, no load); all in after %1 s (%2 refused and tried again), %3 "
                                    "errors; steady %4 statements/s, server CPU %5 % of one core, server RSS %6 MiB "
                                    "with %7 sessions")
                         .arg(allInMs / 1000.0, 0, 'f', 1)
                         .arg(int(run.totals.refusals))
                         .arg(int(run.totals.errors))
                         .arg(steadyStatements * 1000.0 / steadyMs, 0, 'f', 0)
                         .arg(cpuPercent(steadyStart, steadyEnd, steadyMs), 0, 'f', 1)
                         .arg(steadyEnd.rssKiB / 1024)
                         .arg(connected));
    // The errors of both phases count here, not just those of the storm.
    if (check && (!allIn || run.totals.errors > 0))
        return 1;
    return 0;
}
