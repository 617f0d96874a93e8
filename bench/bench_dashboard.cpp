// Times the manager's dashboard (eight chart queries and the drawing of the
// eight charts) on a private server filled with generated cases, beside the
// mariadb command-line client running the same eight queries and beside the
// plain groupings of Ticket the kept counts replace; then, with --writes, the
// case writes with and without the triggers that keep the counts.
//
//   bench_dashboard [--cases N[,N...]] [--runs R] [--dir DIR] [--grab FILE.png] [--writes W]
//
// Without --dir a server is started in a temporary folder and stopped at the
// end; with --dir an existing server folder is used (started if needed) and
// is filled only when its Ticket row count differs from N. Lines starting
// with ROW are for bench/run-bench.sh.

#include "bench_support.h"
#include "case_console_config.h"
#include "database_connection.h"
#include "job_runner.h"
#include "manager_charts.h"
#include "manager_form.h"

#include <QApplication>
#include <QChartView>
#include <QCommandLineParser>
#include <QDateTime>
#include <QMainWindow>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

using namespace quillon::charts;
using bench::median;
using bench::msSince;

namespace {

// The source folder fixed at build time. The scripts and the schema are found under it, so the
// program needs that folder to be in place when it runs.
const QString kSourceDir = QStringLiteral(QUILLON_SOURCE_DIR);

// The client's own insert (client/quillonclientdialog.cpp).
const QString kInsertTicket = QStringLiteral(
    "INSERT INTO Ticket (employeeName,employeeDepartment,issueType,issueLevel,issueDescription,issueStatus,"
    "issueCreateTime,itEngineer) VALUES (:employeeName, :employeeDepartment, :issueType, :issueLevel, "
    ":issueDescription, :issueStatus, :issueCreateTime, :itEngineer)");

// One buffered stream shared by the whole program. Text stays in the buffer until flush(), which
// is why main() flushes after each size and again at the end.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Runs bash with the script as the first argument and waits for it. The script's output is thrown
// away, which keeps it out of this program's own results on stdout, while its errors are passed
// through. The input, if given, is the name of a file to feed to the script, such as SQL to run.
bool runScript(const QStringList &arguments, const QString &input = QString())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!input.isEmpty())
        process.setStandardInputFile(input);
    process.start(QStringLiteral("bash"), arguments);
    // Three hours at most, because filling a large Ticket table can take long. A script that does
    // not start, runs over the limit or exits with a code other than 0 counts as failed.
    if (!process.waitForFinished(3 * 60 * 60 * 1000) || process.exitCode() != 0) {
        std::fprintf(stderr, "bench: %s failed\n", qPrintable(arguments.join(QLatin1Char(' '))));
        return false;
    }
    return true;
}

// The machine's load over the last minute, as the kernel reports it.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0);
}

// Gives -1 when the statement fails or returns no row. The sizes in main() are positive, so a
// failed count can never pass for the wanted one. The default argument is evaluated at each call
// and so finds the default connection that main() opened.
qint64 scalar(const QString &sql, const QSqlDatabase &db = QSqlDatabase::database())
{
    QSqlQuery query(db);
    return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
}

// Opens a further connection under its own name and account. Qt allows a connection to be used
// only in the thread that created it, so the closing threads in measureWrites() each call this for
// themselves. A failure is printed and the closed connection returned.
QSqlDatabase connectAs(const QString &name, const QMap<QString, QString> &credentials, const QString &account)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setHostName(credentials.value(QStringLiteral("QUILLON_DB_HOST")));
    db.setPort(credentials.value(QStringLiteral("QUILLON_DB_PORT")).toInt());
    db.setDatabaseName(QStringLiteral("HelpDesk"));
    db.setUserName(credentials.value(QStringLiteral("QUILLON_DB_%1_USER").arg(account)));
    db.setPassword(credentials.value(QStringLiteral("QUILLON_DB_%1_PASSWORD").arg(account)));
    // The program accounts are refused without TLS.
    const QString ca = credentials.value(QStringLiteral("QUILLON_DB_TLS_CA"));
    if (!ca.isEmpty())
        db.setConnectOptions(QStringLiteral("SSL_CA=") + ca);
    if (!db.open())
        std::fprintf(stderr, "bench: %s cannot connect: %s\n", qPrintable(name), qPrintable(db.lastError().text()));
    return db;
}

// The times are in ms and are medians over the runs; rows is the number of rows that one draw
// fetches.
struct DashboardFigures {
    double ours = 0;      // eight queries and drawing, then a paint of the page
    double queries = 0;   // the eight queries alone
    double plain = 0;     // the plain groupings of Ticket
    double client = 0;    // the command-line client on our eight queries
    double clicked = 0;   // drawAll() on the window's job runner to the page painted
    int rows = 0;
};

// Takes three timings on the same window: the steps of a draw done one by one, the plain
// groupings, and drawAll() through a job runner. The settings must already be filled in and the
// default connection open.
DashboardFigures measureDashboard(QWidget *window, const QString &optionFile, int runs, const QString &grab)
{
    DashboardCharts dashboard(window);
    QWidget *page = window->findChild<QWidget *>(QStringLiteral("page_InitalData_Chart"));
    // One complete draw and paint before the timing starts, so that first-time work stays out of
    // the samples.
    dashboard.drawAll();
    page->grab();

    QList<double> ours, queries, plain;
    DashboardFigures figures;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        double fetched = 0;
        timer.start();
        // Reset for each run; otherwise the figure would be the sum over all runs and not the rows
        // of one draw.
        figures.rows = 0;
        // Goes through fetching, building and showing chart by chart instead of calling drawAll(),
        // so that the time of the queries can be added up apart from the drawing.
        for (const ChartDef &def : dashboardCharts()) {
            QElapsedTimer fetch;
            fetch.start();
            const QList<QVariantList> rows = fetchChartRows(def);
            fetched += msSince(fetch);
            figures.rows += int(rows.size());
            showChart(window->findChild<QChartView *>(def.viewName), buildChart(def, chartData(def.kind, rows)));
        }
        // grab() renders the page at once, so the paint falls inside the measured time. Without it
        // the painting would wait for the event loop and be missed.
        const QPixmap picture = page->grab();
        ours << msSince(timer);
        queries << fetched;
        // Saved after the sample is taken, so that writing the picture does not count.
        if (run == 0 && !grab.isEmpty())
            picture.save(grab);

        timer.restart();
        for (const ChartDef &def : dashboardCharts()) {
            QSqlQuery query;
            // Has to be set before exec(). The rows are then read once and not cached for going
            // back, and the empty loop below still fetches every one of them.
            query.setForwardOnly(true);
            query.exec(def.plainQuery);
            while (query.next()) {
            }
        }
        plain << msSince(timer);
    }
    // As the window draws it: the statements on its job runner's session, the charts when the
    // rows are back, then a paint.
    quillon::JobRunner runner(quillon::connectionSettings(), QStringLiteral("bench-dashboard-jobs"),
                              QStringLiteral("HelpDesk"));
    // A second set of charts on the same window, this one with a job runner, so that its draws
    // take the path through the runner's session.
    DashboardCharts onRunner(window);
    onRunner.setJobRunner(&runner);
    int draws = 0;
    onRunner.setDrawnCallback([&draws] { ++draws; });
    // Starts a draw, then runs the event loop until the callback has raised the count, and paints.
    // drawAll() may return before the rows are back, so grabbing the page straight after it could
    // paint the old charts. WaitForMoreEvents sleeps between events instead of spinning.
    const auto drawn = [&] {
        const int before = draws;
        onRunner.drawAll();
        while (draws == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        page->grab();
    };
    // Again one draw that is not timed, this time through the job runner.
    drawn();
    QList<double> clicked;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        drawn();
        clicked << msSince(timer);
    }
    figures.clicked = median(clicked);

    // The same query texts that fetchChartRows() was given, so the client's time can be set beside
    // ours.
    QStringList statements;
    for (const ChartDef &def : dashboardCharts())
        statements << def.query;
    figures.ours = median(ours);
    figures.queries = median(queries);
    figures.plain = median(plain);
    figures.client = bench::rawClientMs(optionFile, statements, runs);
    return figures;
}

// Recent cases of one status, newest first, that no other measurement uses.
QList<int> freshCases(const char *status, int count, QList<int> *used)
{
    QList<int> ids;
    QSqlQuery query;
    // The limit allows for all the used cases standing at the head of the list: with 10 wanted and
    // 30 used, 40 rows are read and at most 30 skipped, so 10 remain. Fewer come back when the
    // table has too few cases of that status. The ids found are added to used, so later calls pass
    // them over.
    query.exec(QStringLiteral("select id from Ticket where issueStatus = '%1' order by id desc limit %2")
                   .arg(QLatin1String(status))
                   .arg(count + used->size()));
    while (query.next() && ids.size() < count) {
        const int id = query.value(0).toInt();
        if (!used->contains(id))
            ids << id;
    }
    *used << ids;
    return ids;
}

// Samples gathered over several rounds.
struct WriteFigures {
    QMap<QString, QList<double>> ms; // per write kind
    QList<double> burstMs;           // 20 connections closing at once, first start to last end
    QList<double> burstCloseMs;      // their single closes
    int burstErrors = 0;
    QString firstError;
};

// One timed case write; false (and a message on stderr) when it fails. The
// first write of a kind on a connection (statement and trigger set-up) is not kept.
bool timedWrite(QSqlQuery &query, const QVariantMap &values, QList<double> *samples, bool first = false)
{
    // The keys come without the colon and must match the statement's placeholder names. Binding is
    // done before the timer starts.
    for (auto it = values.begin(); it != values.end(); ++it)
        query.bindValue(QLatin1Char(':') + it.key(), it.value());
    QElapsedTimer timer;
    timer.start();
    // A write that changes no row is a failure too, for example when the case no longer holds the
    // values that were read.
    const bool ok = query.exec() && query.numRowsAffected() == 1;
    // The sample is kept even when the write failed, so the number of samples is also the number
    // of attempts, which the burst report relies on.
    if (!first)
        samples->append(msSince(timer));
    if (!ok)
        std::fprintf(stderr, "bench: write failed: %s\n", qPrintable(query.lastError().text()));
    return ok;
}

// What the console reads before it writes: the "unchanged since read" values.
QVariantMap readCase(const QSqlDatabase &db, int id)
{
    // The keys are the placeholder names of the case statements, so the result can be bound as it
    // is once the new values are added. An unknown id or a failed read gives an empty map.
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select itEngineer, issueStatus, remarkInformation from Ticket where id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return {};
    return {{QStringLiteral("id"), id},
            {QStringLiteral("readEngineer"), query.value(0)},
            {QStringLiteral("readStatus"), query.value(1)},
            {QStringLiteral("readRemark"), query.value(2)}};
}

// One round of writes: the client's inserts, five kinds of console write, then the burst. Samples
// are added to figures, so several rounds gather under the same names. The first write of each
// kind is not kept, so a count of 26 gives 25 samples. Such a round uses up 4 * 26 + 200 = 304
// Open cases and 26 Closed ones; when there are fewer, fewer are measured.
void measureWrites(const QMap<QString, QString> &credentials, int writes, QList<int> *used, WriteFigures &figures)
{
    const quillon::cases::CaseStatements &s = quillon::cases::managerCaseConfig().statements;
    QSqlDatabase client = connectAs(QStringLiteral("bench-client"), credentials, QStringLiteral("CLIENT"));
    QSqlDatabase console = connectAs(QStringLiteral("bench-console"), credentials, QStringLiteral("CONSOLE"));

    QList<double> samples;
    QSqlQuery insert(client);
    // Prepared once for all the inserts, so the samples hold the executions alone.
    insert.prepare(kInsertTicket);
    for (int i = 0; i < writes; ++i)
        timedWrite(insert,
                   {{QStringLiteral("employeeName"), QStringLiteral("user%1").arg(i % 50)},
                    {QStringLiteral("employeeDepartment"), QStringLiteral("Finance")},
                    {QStringLiteral("issueType"), QStringLiteral("Printer")},
                    {QStringLiteral("issueLevel"), QStringLiteral("2")},
                    {QStringLiteral("issueDescription"), QStringLiteral("The printer on floor 3 jams")},
                    {QStringLiteral("issueStatus"), QStringLiteral("Open")},
                    {QStringLiteral("issueCreateTime"), QDateTime::currentDateTime()},
                    {QStringLiteral("itEngineer"), QStringLiteral("UnOwned")}},
                   &samples, i == 0);
    figures.ms[QStringLiteral("client: insert a case")] << samples;

    // The status is the one a case must have before the write; the values are the new ones, added
    // to what readCase() returns.
    struct Action {
        QString name;
        QString statement;
        const char *status;
        QVariantMap values;
    };
    // Taken once as text and used for all the closes of this round, those of the burst included.
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Each kind gets cases of its own from freshCases(). The ones handled by the close step are
    // already in used, so the remark step, which asks for Closed cases, does not pick them up
    // again.
    const QList<Action> actions{
        {QStringLiteral("console: take a case"), s.take, "Open", {{QStringLiteral("itEngineer"), QStringLiteral("eng07")}}},
        {QStringLiteral("console: hand a case over"), s.handover, "Open",
         {{QStringLiteral("itEngineer"), QStringLiteral("eng08")}, {QStringLiteral("remarkInformation"), QStringLiteral("handed over")}}},
        {QStringLiteral("console: update a case"), s.update, "Open",
         {{QStringLiteral("issueStatus"), QStringLiteral("Hold")}, {QStringLiteral("solutionDescription"), QStringLiteral("waiting")},
          {QStringLiteral("remarkInformation"), QStringLiteral("on hold")}}},
        {QStringLiteral("console: close a case"), s.close, "Open",
         {{QStringLiteral("solutionDescription"), QStringLiteral("done")}, {QStringLiteral("remarkInformation"), QStringLiteral("closed")},
          {QStringLiteral("issueSolvedTime"), now}, {QStringLiteral("itEngineer"), QStringLiteral("eng09")}}},
        {QStringLiteral("console: remark only"), s.takeRemark, "Closed",
         {{QStringLiteral("remarkInformation"), QStringLiteral("note")}}},
    };
    for (const Action &action : actions) {
        samples.clear();
        QSqlQuery query(console);
        query.prepare(action.statement);
        const QList<int> ids = freshCases(action.status, writes, used);
        for (int i = 0; i < ids.size(); ++i) {
            // Read just before the write and outside its time, so the "unchanged since read"
            // values still match when the statement runs.
            QVariantMap values = readCase(console, ids.at(i));
            values.insert(action.values);
            timedWrite(query, values, &samples, i == 0);
        }
        figures.ms[action.name] << samples;
    }

    // Twenty connections, each closing its own cases, all starting together.
    constexpr int kConnections = 20;
    constexpr int kClosesEach = 10;
    const QList<int> burst = freshCases("Open", kConnections * kClosesEach, used);
    // The threads meet here before closing anything: each raises the count once it is connected
    // and prepared, then waits until it reaches 20. Connecting therefore stays out of the burst's
    // time.
    std::atomic<int> ready{0};
    std::atomic<int> errors{0};
    // This list and firstErrors get their full size before any thread starts, and a thread touches
    // only the element with its own number, so no lock is needed. The counters that all threads
    // share are atomic.
    QList<QList<double>> closes(kConnections);
    QStringList firstErrors(kConnections);
    QElapsedTimer wall;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int c = 0; c < kConnections; ++c) {
        // The thread's number is copied, while the lists and counters are taken by reference; they
        // outlive the threads because all of them are waited for below.
        threads.emplace_back(QThread::create([&, c] {
            const QString name = QStringLiteral("bench-closer%1").arg(c);
            {
                QSqlDatabase db = connectAs(name, credentials, QStringLiteral("CONSOLE"));
                QSqlQuery query(db);
                query.prepare(s.close);
                if (++ready == kConnections)
                    wall.start();
                while (ready.load() < kConnections)
                    QThread::yieldCurrentThread();
                for (int k = 0; k < kClosesEach; ++k) {
                    // Thread c takes ten ids from c * 10 on, so thread 3 has numbers 30 to 39 and
                    // no two threads close the same case. Past the end of a short list value()
                    // gives 0 instead of failing.
                    QVariantMap values = readCase(db, burst.value(c * kClosesEach + k));
                    values.insert({{QStringLiteral("solutionDescription"), QStringLiteral("done")},
                                   {QStringLiteral("remarkInformation"), QStringLiteral("closed")},
                                   {QStringLiteral("issueSolvedTime"), now},
                                   {QStringLiteral("itEngineer"), QStringLiteral("eng%1").arg(c % 20, 2, 10, QLatin1Char('0'))}});
                    if (!timedWrite(query, values, &closes[c])) {
                        ++errors;
                        // Only the first error text of each connection is kept; the count above
                        // still takes in them all.
                        if (firstErrors[c].isEmpty())
                            firstErrors[c] = query.lastError().text();
                    }
                }
            }
            // Stands outside the inner block because the connection and the query on it must be
            // gone before the name is removed; Qt warns about a connection still in use otherwise.
            QSqlDatabase::removeDatabase(name);
        }));
    }
    for (auto &thread : threads)
        thread->start();
    // The clock, the samples and the error texts may be read only after every thread has ended.
    for (auto &thread : threads)
        thread->wait();
    figures.burstMs << msSince(wall);
    for (const QList<double> &list : closes)
        figures.burstCloseMs << list;
    figures.burstErrors += errors.load();
    // With the empty entries gone, value(0) is the first connection's error, or an empty text when
    // there was none. An error from an earlier round is not overwritten.
    firstErrors.removeAll(QString());
    if (figures.firstError.isEmpty())
        figures.firstError = firstErrors.value(0);

    client = QSqlDatabase();
    console = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-client"));
    QSqlDatabase::removeDatabase(QStringLiteral("bench-console"));
}

// Whether every kept count agrees with a full recount.
bool countsExact()
{
    // Each comparison has two halves. The recount of Ticket is joined to the kept rows, which
    // finds counts that are wrong or missing: 5 cases against a kept 4, or against no row at all,
    // is "not true" and adds one to the result. A kept row whose group has no cases left is not
    // seen that way, but it makes the sum too large. Null has its own flag column, so it is not
    // mixed up with an empty text, and the binary no-pad collation keeps "a", "A" and "a " apart.
    return scalar(QStringLiteral(
               "select count(*) from (select issueStatus is null as sn, ifnull(issueStatus, '') collate utf8mb4_nopad_bin as s, "
               "itEngineer is null as en, ifnull(itEngineer, '') collate utf8mb4_nopad_bin as e, count(*) as n "
               "from Ticket group by sn, s, en, e) as t left join CaseCountByStatusEngineer c on c.statusIsNull = t.sn "
               "and c.issueStatus = t.s and c.engineerIsNull = t.en and c.itEngineer = t.e where c.cases <=> t.n is not true"))
               == 0
           && scalar(QStringLiteral("select sum(cases) from CaseCountByStatusEngineer"))
                  == scalar(QStringLiteral("select count(*) from Ticket"))
           // The month counts, under every key column.
           && scalar(QStringLiteral(
                  "select count(*) from (select date_format(issueCreateTime, '%Y-%m-01') as m, "
                  "employeeDepartment is null as dn, ifnull(employeeDepartment, '') collate utf8mb4_nopad_bin as d, "
                  "issueType is null as tn, ifnull(issueType, '') collate utf8mb4_nopad_bin as t, "
                  "issueLevel is null as ln, ifnull(issueLevel, '') collate utf8mb4_nopad_bin as l, "
                  "itEngineer is null as en, ifnull(itEngineer, '') collate utf8mb4_nopad_bin as e, count(*) as n "
                  "from Ticket where issueCreateTime >= '1000-01-01' group by 1, 2, 3, 4, 5, 6, 7, 8, 9) as r "
                  "left join CaseCountByMonthDepartment c on c.createMonth = r.m and c.departmentIsNull = r.dn "
                  "and c.employeeDepartment = r.d and c.typeIsNull = r.tn and c.issueType = r.t "
                  "and c.levelIsNull = r.ln and c.issueLevel = r.l and c.engineerIsNull = r.en and c.itEngineer = r.e "
                  "where c.cases <=> r.n is not true"))
                  == 0
           && scalar(QStringLiteral("select sum(cases) from CaseCountByMonthDepartment"))
                  == scalar(QStringLiteral("select count(*) from Ticket where issueCreateTime >= '1000-01-01'"));
}

} // namespace

int main(int argc, char **argv)
{
    // Lets the benchmark run without a display. It must be set before QApplication is created, and
    // a platform chosen by the caller is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("cases"), QStringLiteral("Cases to generate; several, comma-separated, are measured in turn."),
                      QStringLiteral("N"), QStringLiteral("1000000")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Timed runs."), QStringLiteral("R"), QStringLiteral("7")});
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Server folder to use and keep."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("grab"), QStringLiteral("Save the drawn dashboard as a picture."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("writes"), QStringLiteral("Also time W writes of each kind, with and without the "
                                                               "counting triggers (at the last size)."),
                      QStringLiteral("W"), QStringLiteral("0")});
    // Ends the program by itself on --help or an unknown option.
    parser.process(app);
    QList<qint64> sizes;
    // The order given matters: the sizes are measured in turn, the ratio compares the last with
    // the first, and the writes run at the last. Text that is not a number converts to 0 and is
    // refused.
    for (const QString &text : parser.value(QStringLiteral("cases")).split(QLatin1Char(','))) {
        const qint64 n = text.trimmed().toLongLong();
        if (n <= 0) {
            std::fprintf(stderr, "bench: --cases takes positive numbers\n");
            return 2;
        }
        sizes << n;
    }
    // At least one run, also when the text is not a number, so that the medians have a sample to
    // work on.
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const int writes = std::max(0, parser.value(QStringLiteral("writes")).toInt());

    // Declared before stopServer and so destroyed after it: the server is stopped before its
    // folder is deleted.
    QTemporaryDir temporary;
    const bool ownServer = !parser.isSet(QStringLiteral("dir"));
    const QString dir = ownServer ? temporary.path() : parser.value(QStringLiteral("dir"));
    const QString dbScript = kSourceDir + QStringLiteral("/scripts/db.sh");
    const QString schema = kSourceDir + QStringLiteral("/db/schema.sql");
    if (!runScript({dbScript, QStringLiteral("start"), dir}))
        return 1;
    // Stops the server on every return from here on, the early ones after an error too. A server
    // in a folder given with --dir is left running.
    struct StopServer {
        bool stop;
        QStringList arguments;
        ~StopServer()
        {
            if (stop)
                runScript(arguments);
        }
    } stopServer{ownServer, {dbScript, QStringLiteral("stop"), dir}};

    const QMap<QString, QString> credentials = bench::readCredentials(dir);
    // A reference to the settings the program itself uses. They must be complete before
    // connectDatabase() below and before measureDashboard() hands them to its job runner.
    quillon::ConnectionSettings &settings = quillon::connectionSettings();
    settings.host = credentials.value(QStringLiteral("QUILLON_DB_HOST"));
    settings.port = credentials.value(QStringLiteral("QUILLON_DB_PORT")).toInt();
    settings.portText = QString::number(settings.port);
    settings.userName = credentials.value(QStringLiteral("QUILLON_DB_CONSOLE_USER"));
    settings.password = credentials.value(QStringLiteral("QUILLON_DB_CONSOLE_PASSWORD"));
    settings.tls.caFile = credentials.value(QStringLiteral("QUILLON_DB_TLS_CA"));
    if (!quillon::connectDatabase(quillon::Program::Console))
        return 1;
    const QString optionFile = dir + QStringLiteral("/bench-client.cnf");
    if (!bench::writeClientOptions(optionFile, credentials, QStringLiteral("CONSOLE")))
        return 1;

    QMainWindow window;
    quillon::setupManagerForm(&window);
    // A fixed size, so that the paints of all runs and sizes cover the same area.
    window.resize(1598, 1032);
    window.show();

    out() << "Load average at start: " << loadAverage() << "\n";
    QList<DashboardFigures> results;
    for (qint64 cases : sizes) {
        // A folder that already holds the right number of cases is used as it is, which saves the
        // long filling on a repeated run.
        if (scalar(QStringLiteral("select count(*) from Ticket")) != cases) {
            QElapsedTimer timer;
            timer.start();
            if (!runScript({kSourceDir + QStringLiteral("/bench/generate-cases.sh"), dir, QString::number(cases)})
                || !runScript({kSourceDir + QStringLiteral("/bench/order-ids-by-creation.sh"), dir}))
                return 1;
            out() << "Generated " << cases << " cases in " << qRound(msSince(timer) / 1000) << " s\n";
            out().flush();
        }
        // Counts again even when the scripts reported success, so that no figures are published
        // under a wrong size.
        if (scalar(QStringLiteral("select count(*) from Ticket")) != cases) {
            std::fprintf(stderr, "bench: Ticket does not hold %lld cases\n", cases);
            return 1;
        }
        // The picture's file name is the same for all sizes, so with several sizes the file ends
        // up showing the last one.
        const DashboardFigures f = measureDashboard(&window, optionFile, runs, parser.value(QStringLiteral("grab")));
        results << f;
        out() << QStringLiteral("dashboard at %1 cases (median of %2, ms): queries and drawing and a paint %3, "
                                "of which queries %4; client on the same queries %5; plain groupings %6; %7 rows\n")
                     .arg(cases).arg(runs)
                     .arg(f.ours, 0, 'f', 1).arg(f.queries, 0, 'f', 1).arg(f.client, 0, 'f', 1)
                     .arg(f.plain, 0, 'f', 1).arg(f.rows);
        out().flush();
        bench::reportRow(QStringLiteral("manager: dashboard from kept counts"), QString::number(cases), f.ours, f.client,
                         -1, QStringLiteral("8 queries (%1 ms), 8 charts, one paint; the plain groupings of Ticket: %2 ms; load %3")
                                 .arg(f.queries, 0, 'f', 1).arg(f.plain, 0, 'f', 1).arg(loadAverage()));
        bench::reportRow(QStringLiteral("manager: dashboard, click to painted"), QString::number(cases), f.clicked,
                         f.client, -1, QStringLiteral("statements on the window's job runner, charts drawn on its thread"));
    }
    // For example, 60 ms at the first size and 66 ms at the last print as 1.10x. The targets are
    // printed for comparison and do not affect the exit code. The lower bound of 0.001 keeps the
    // division from meeting zero.
    if (results.size() > 1) {
        const double ratio = results.last().ours / std::max(0.001, results.first().ours);
        out() << QStringLiteral("dashboard at %1 against %2 cases: %3x (target at most 1.3x); at %1: %4 ms (target under 150 ms)\n")
                     .arg(sizes.last()).arg(sizes.first()).arg(ratio, 0, 'f', 2).arg(results.last().ours, 0, 'f', 1);
    }

    if (writes > 0) {
        // Rounds with and without the triggers in turn, so that the other work
        // on the machine falls on both alike.
        constexpr int kRounds = 4;
        // Shared by all rounds of both kinds, so a case written in one round is not picked again
        // in another.
        QList<int> used;
        const QString cases = QString::number(sizes.last());
        const QString drop = dir + QStringLiteral("/drop-count-triggers.sql");
        {
            // The block closes the file, and so writes out its contents, before the script reads
            // it.
            QFile file(drop);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return 1;
            file.write("USE HelpDesk;\nDROP TRIGGER IF EXISTS ticket_counts_insert;\n"
                       "DROP TRIGGER IF EXISTS ticket_counts_update;\nDROP TRIGGER IF EXISTS ticket_counts_delete;\n");
        }
        WriteFigures with, without;
        // Once one round finds a wrong count this stays false, and the later recounts are skipped.
        bool exact = true;
        // The server's own work after a schema load (writing out and purging
        // the recounted rows) is let finish before either kind of round.
        const auto settle = [] { QThread::sleep(5); };
        for (int round = 0; round < kRounds; ++round) {
            settle();
            // With --writes 100 each round asks for 100 / 4 + 1 = 26 writes of a kind; the first
            // is dropped, so four rounds give 100 samples. The division rounds down: --writes 10
            // gives 2 a round and 8 in all.
            measureWrites(credentials, std::max(1, writes / kRounds) + 1, &used, with);
            // Has to come before the triggers are dropped, because the writes of the next half no
            // longer reach the kept counts.
            exact = exact && countsExact();
            if (!runScript({dbScript, QStringLiteral("sql"), dir}, drop))
                return 1;
            settle();
            measureWrites(credentials, std::max(1, writes / kRounds) + 1, &used, without);
            // Back to the shipped schema: the triggers, and the counts made whole again.
            if (!runScript({dbScript, QStringLiteral("sql"), dir}, schema))
                return 1;
        }

        out() << "\nCase writes at " << cases << " cases, median of " << writes << " each (ms), load "
              << loadAverage() << "\n";
        // Both kinds of round fill the same names, so each one finds its counterpart in
        // without.ms.
        for (auto it = with.ms.begin(); it != with.ms.end(); ++it) {
            const double ours = median(it.value());
            const double plain = median(without.ms.value(it.key()));
            out() << QStringLiteral("%1 with triggers %2, without %3, ratio %4\n")
                         .arg(it.key(), -28).arg(ours, 6, 'f', 2).arg(plain, 6, 'f', 2)
                         .arg(ours / std::max(0.001, plain), 0, 'f', 2);
            bench::reportRow(it.key(), cases, ours, plain, -1,
                             QStringLiteral("with the counting triggers; reference: the same without them"));
        }
        const QString burst = QStringLiteral("20 connections closing 10 cases each at once");
        // The number of attempts is the number of samples, as failed closes are timed as well: 4
        // rounds of 200 make 800. The failures given are those of the rounds with triggers.
        const QString detail = QStringLiteral("one close %1 ms (without triggers %2 ms); %3 of %4 failed; counts exact: %5")
                                   .arg(median(with.burstCloseMs), 0, 'f', 2).arg(median(without.burstCloseMs), 0, 'f', 2)
                                   .arg(with.burstErrors).arg(with.burstCloseMs.size())
                                   .arg(exact ? QStringLiteral("yes") : QStringLiteral("NO"));
        // The burst gives one time per round, so these medians rest on four values each, while the
        // single closes in the detail rest on hundreds.
        out() << burst << ": with triggers " << QString::number(median(with.burstMs), 'f', 1) << " ms in all, without "
              << QString::number(median(without.burstMs), 'f', 1) << " ms; " << detail << "\n";
        if (!with.firstError.isEmpty())
            out() << "first failure: " << with.firstError << "\n";
        bench::reportRow(QStringLiteral("console: ") + burst, cases, median(with.burstMs), median(without.burstMs), -1,
                         detail);
    }
    out().flush();
    return 0;
}
