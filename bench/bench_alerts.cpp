// The consoles' alert check at scale: one check beside the mariadb client on the same
// statement, then many consoles checking every period against one server while cases
// trickle in: statements per second, the server's CPU, each check's time.
//   bench_alerts --dir DB --cases N [--runs R] [--consoles 50] [--seconds 60] [--period 2000]
#include "alert_checker.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

using quillon::alerts::AlertChecker;

namespace {

// Filled once in main() from the server folder, before the first open() reads it. A key that is
// not there yields an empty text, or 0 for the port.
QMap<QString, QString> credentials;

// Registers a named connection and opens it. The account is the middle part of the credential
// keys, so "CONSOLE" reads QUILLON_DB_CONSOLE_USER and QUILLON_DB_CONSOLE_PASSWORD. A failed
// connection is printed and handed back closed, so a caller that depends on it must test isOpen().
// The name must be new, since addDatabase() replaces a connection that already has it.
QSqlDatabase open(const QString &name, const QString &account)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setHostName(credentials.value(QStringLiteral("QUILLON_DB_HOST")));
    db.setPort(credentials.value(QStringLiteral("QUILLON_DB_PORT")).toInt());
    db.setUserName(credentials.value(QStringLiteral("QUILLON_DB_%1_USER").arg(account)));
    db.setPassword(credentials.value(QStringLiteral("QUILLON_DB_%1_PASSWORD").arg(account)));
    db.setDatabaseName(QStringLiteral("HelpDesk"));
    const QString ca = credentials.value(QStringLiteral("QUILLON_DB_TLS_CA"));
    // Connect options take effect when the connection opens, so this has to come before db.open().
    if (!ca.isEmpty())
        db.setConnectOptions(QStringLiteral("SSL_CA=") + ca);
    if (!db.open())
        std::fprintf(stderr, "bench: %s cannot connect: %s\n", qPrintable(account), qPrintable(db.lastError().text()));
    return db;
}

// Gives -1 when the statement fails or returns no row. The column is a parameter because SHOW
// STATUS puts the variable's name in column 0 and its value in column 1.
qint64 scalar(QSqlDatabase db, const QString &statement, int column = 0)
{
    QSqlQuery query(db);
    return query.exec(statement) && query.next() ? query.value(column).toLongLong() : -1;
}

// The server's CPU time so far, in ms (user and system, from /proc).
double serverCpuMs(const QString &dir)
{
    QFile pidFile(dir + QStringLiteral("/mariadbd.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return -1;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pidFile.readAll().trimmed())));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name (which may hold blanks) start at its closing parenthesis.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Index 12 is read below, so at least 13 fields are needed.
    if (fields.size() < 13)
        return -1;
    // With the command name cut off, index 0 is the process state, the third field of the stat
    // line; indexes 11 and 12 are therefore fields 14 and 15, user and system time. Both are in
    // clock ticks: at 100 ticks a second, 250 ticks make 2500 ms.
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Writes the values in place of the named placeholders, so that EXPLAIN and the command-line
// client, which bind nothing, can run the checker's own statement.
QString withLiterals(QString statement, qint64 caseFloor, qint64 historyFloor, const QString &me)
{
    return statement.replace(QStringLiteral(":caseFloor"), QString::number(caseFloor))
        .replace(QStringLiteral(":historyFloor"), QString::number(historyFloor))
        .replace(QStringLiteral(":me"), QLatin1Char('\'') + me + QLatin1Char('\''));
}

// Picks the nearest rank in a sorted copy, so the caller's list keeps its order. With 200 samples
// and p = 0.99 the index is int(0.99 * 199 + 0.5) = 197, the third largest value. An empty list
// gives 0.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5)));
}

const QString kTrickle = QStringLiteral(
    "INSERT INTO Ticket (employeeName, employeeDepartment, issueType, issueLevel, issueDescription, "
    "issueCreateTime, issueStatus, itEngineer) VALUES ('bench', 'IT', 'Printer', '2', 'bench', NOW(), 'Open', 'UnOwned')");

} // namespace

int main(int argc, char **argv)
{
    // The QMYSQL driver plugin and the timers further down both need an application object.
    QCoreApplication app(argc, argv);
    bench::reportMessageBoxes();
    const QStringList args = app.arguments();
    const QString dir = bench::option(args, QStringLiteral("--dir"), QString());
    const QString cases = bench::option(args, QStringLiteral("--cases"), QStringLiteral("0"));
    const int runs = bench::option(args, QStringLiteral("--runs"), QStringLiteral("5")).toInt();
    const int consoles = bench::option(args, QStringLiteral("--consoles"), QStringLiteral("50")).toInt();
    const int seconds = bench::option(args, QStringLiteral("--seconds"), QStringLiteral("60")).toInt();
    const int period = bench::option(args, QStringLiteral("--period"), QStringLiteral("2000")).toInt();
    if (dir.isEmpty()) {
        std::fprintf(stderr, "bench: --dir is required\n");
        return 2;
    }
    credentials = bench::readCredentials(dir);
    // Holds the client's option file, and is removed with it when main() returns, so it must live
    // until rawClientMs() has run.
    QTemporaryDir work;
    const QString options = work.filePath(QStringLiteral("console.cnf"));
    bench::writeClientOptions(options, credentials, QStringLiteral("CONSOLE"));
    QSqlDatabase admin = open(QStringLiteral("admin"), QStringLiteral("ADMIN"));
    QSqlDatabase one = open(QStringLiteral("one"), QStringLiteral("CONSOLE"));
    if (!admin.isOpen() || !one.isOpen())
        return 1;

    // One console's check in its steady state: a case of the last seconds above the floor.
    const QString me = QStringLiteral("eng01");
    AlertChecker checker(me);
    QElapsedTimer clock;
    clock.start();
    // This check and the one that follows the inserted case stay outside the timed loop, so the
    // 200 samples hold repeated checks and not the first ones.
    checker.check(one, 0);
    QSqlQuery(admin).exec(kTrickle);
    checker.check(one, 1);
    QList<double> samples;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!checker.check(one, 2 + i).ok)
            return 1;
        samples << bench::msSince(timer);
    }
    // The floors are read after the loop, so the client and EXPLAIN get the values the checker
    // ended with.
    const QString literal = withLiterals(AlertChecker::kCheckStatement, checker.caseFloor(), checker.historyFloor(), me);
    QSqlQuery explain(one);
    // A refused EXPLAIN just leaves the plan out; the timings are reported all the same.
    if (explain.exec(QStringLiteral("EXPLAIN ") + literal)) {
        std::fprintf(stderr, "bench: EXPLAIN of the check\n");
        while (explain.next()) {
            QStringList cells;
            for (int c = 0; c < explain.record().count(); ++c)
                cells << explain.record().fieldName(c) + QLatin1Char('=') + explain.value(c).toString();
            std::fprintf(stderr, "  %s\n", qPrintable(cells.join(QStringLiteral(" "))));
        }
    }
    bench::reportRow(QStringLiteral("Alert check, one console"), cases, bench::median(samples),
                     bench::rawClientMs(options, {literal}, runs), -1,
                     QStringLiteral("median of 200 checks; p99 %1 ms").arg(percentile(samples, 0.99), 0, 'f', 2));

    // Many consoles, each on its own connection, their timers spread over the period;
    // one new case a second meanwhile.
    std::vector<std::unique_ptr<AlertChecker>> checkers;
    // Filled completely before the event loop runs, because the timer callbacks index into
    // sessions and checkers by console number.
    std::vector<QSqlDatabase> sessions;
    std::vector<std::unique_ptr<QTimer>> timers;
    QList<double> checkMs;
    int failed = 0, told = 0;
    for (int i = 0; i < consoles; ++i) {
        sessions.push_back(open(QStringLiteral("console%1").arg(i), QStringLiteral("CONSOLE")));
        // Twenty engineer names are shared out in turn: with 50 consoles, numbers 0, 20 and 40 all
        // check as eng00.
        checkers.push_back(std::make_unique<AlertChecker>(QStringLiteral("eng%1").arg(i % 20, 2, 10, QLatin1Char('0'))));
        // Each console's first check is done here, before the server's counters are read, so it is
        // in neither the statement count nor the CPU time.
        checkers.back()->check(sessions.back(), clock.elapsed());
    }
    const qint64 questionsBefore = scalar(admin, QStringLiteral("SHOW GLOBAL STATUS LIKE 'Questions'"), 1);
    const double cpuBefore = serverCpuMs(dir);
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < consoles; ++i) {
        auto timer = std::make_unique<QTimer>();
        // The callbacks run one after another on the main thread, so plain counters and lists need
        // no lock. The time is taken from the start of the check itself, so a wait behind another
        // console's check is not in it. The index i is copied, since the loop variable is gone by
        // the time the timer fires.
        QObject::connect(timer.get(), &QTimer::timeout, [&, i] {
            QElapsedTimer t;
            t.start();
            const AlertChecker::Result result = checkers[size_t(i)]->check(sessions[size_t(i)], clock.elapsed());
            checkMs << bench::msSince(t);
            failed += !result.ok;
            told += int(result.events.size());
        });
        // Console i starts its timer period * i / consoles ms late. With 50 consoles and 2000 ms,
        // console 1 starts at 40 ms and first checks at 2040 ms. The raw pointer stays good
        // because moving the unique_ptr into the vector does not move the timer.
        QTimer::singleShot(period * i / qMax(1, consoles), timer.get(), [p = timer.get(), period] { p->start(period); });
        timers.push_back(std::move(timer));
    }
    int inserted = 0;
    QTimer trickle;
    // exec() returns a bool, so just the inserts that succeeded are counted.
    QObject::connect(&trickle, &QTimer::timeout, [&] { inserted += QSqlQuery(admin).exec(kTrickle); });
    trickle.start(1000);
    // Once exec() returns no timer fires any more, so the server counters can be read and the last
    // checks run without interference.
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double wallMs = bench::msSince(wall);
    const double cpuMs = serverCpuMs(dir) - cpuBefore;
    // Less the trickle's inserts and the one status read of this measurement.
    const qint64 statements = scalar(admin, QStringLiteral("SHOW GLOBAL STATUS LIKE 'Questions'"), 1) - questionsBefore
                              - inserted - 1;
    // One more check each, untimed, for the cases of the last period: each case is told to every console once.
    for (int i = 0; i < consoles; ++i)
        told += int(checkers[size_t(i)]->check(sessions[size_t(i)], clock.elapsed()).events.size());
    // For example, 1500 statements in 60000 ms are 25.0 a second, and 3000 ms of CPU in that time
    // are 5.0 % of one core; a server busy on several cores can pass 100 %. With 60 new cases and
    // 50 consoles, 3000 tellings mean that none was missed or repeated.
    bench::reportRow(QStringLiteral("Alert checks, %1 consoles every %2 ms for %3 s").arg(consoles).arg(period).arg(seconds),
                     cases, percentile(checkMs, 0.5), -1, -1,
                     QStringLiteral("%1 statements/s; server CPU %2 % of one core; check p99 %3 ms; "
                                    "%4 checks, %5 failed; %6 new cases told %7 times in all")
                         .arg(double(statements) * 1000.0 / wallMs, 0, 'f', 1)
                         .arg(cpuMs * 100.0 / wallMs, 0, 'f', 1)
                         .arg(percentile(checkMs, 0.99), 0, 'f', 2)
                         .arg(checkMs.size())
                         .arg(failed)
                         .arg(inserted)
                         .arg(told));
    return 0;
}
