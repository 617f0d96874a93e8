// Reports and export over generated cases (bench/run-bench.sh):
//   bench_reports --dir DIR --cases N [--runs R] [--export-only | --pages-only]
// Prints ROW lines as bench_report does: each report as a console page reads it, beside the
// mariadb client running the same statements; the CSV export of every case with its
// added memory and the longest pause of a 50 ms timer on the GUI thread meanwhile.

#include "bench_support.h"
#include "case_filters.h"
#include "case_schema.h"
#include "connection_settings.h"
#include "export_job.h"
#include "job_runner.h"
#include "report_pages.h"
#include "report_source.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <utility>

using namespace quillon::reports;

namespace {

// One report as its page reads it; the statements it ran go to `log`.
using Report = std::function<bool(ReportSource &)>;

// Runs the report once untimed with a statement log, then `runs` times on the clock, and reports
// the median beside the mariadb client replaying the logged statements. The -1 fills the column in
// which the export passes its added KiB, since no memory is measured here. A report that fails its
// first run prints an error and leaves no row; the bench goes on.
void measure(const QString &name, const QString &cases, const Report &report, const QString &options, int runs,
             const QString &notes)
{
    QStringList log;
    {
        // The inner block ends this logging source before the timed runs, while `log` outlives it
        // for the client reference below.
        ReportSource source(QSqlDatabase::database());
        source.setStatementLog(&log);
        if (!report(source)) {
            std::fprintf(stderr, "bench: %s failed: %s\n", qPrintable(name), qPrintable(source.lastError()));
            return;
        }
    }
    QList<double> samples;
    for (int run = 0; run < runs; ++run) {
        // A new source each time, built before the timer starts so its construction is not
        // counted, and without a log so that no logging is timed.
        ReportSource source(QSqlDatabase::database());
        QElapsedTimer timer;
        timer.start();
        report(source);
        samples << bench::msSince(timer);
    }
    bench::reportRow(name, cases, bench::median(samples), bench::rawClientMs(options, log, runs), -1, notes);
}

// A report page as the console shows it: a refresh runs its statements on the window's job
// runner (one session for every refresh) and fills its tables and chart; timed from the call
// to the page painted. The reference is the client on the statements the page ran.
void measurePage(const QString &name, const QString &cases, ReportPage *page, const Period &period,
                 const Report &same, const QString &options, int runs, const QString &notes)
{
    // The page's own statements are not logged here, so `same` stands in for them. It has to make
    // the queries the page makes: when a page gains or loses a query, change its lambda too, or
    // the client reference measures different work.
    QStringList log;
    {
        ReportSource source(QSqlDatabase::database());
        source.setStatementLog(&log);
        if (!same(source)) {
            std::fprintf(stderr, "bench: %s failed: %s\n", qPrintable(name), qPrintable(source.lastError()));
            return;
        }
    }
    page->resize(1200, 900);
    page->show();
    bool ok = false;
    // Connects before starting, then spins a local event loop until the page reports its refresh
    // done. The signal must come after `start` has returned: a quit() before exec() has no effect,
    // and the loop would then wait on. `ok` keeps the outcome of the latest refresh.
    const auto refreshed = [&](const std::function<void()> &start) {
        QEventLoop loop;
        const auto connection = QObject::connect(page, &ReportPage::refreshed, &loop, [&](bool shown) {
            ok = shown;
            loop.quit();
        });
        start();
        loop.exec();
        QObject::disconnect(connection);
        // grab() renders the widget before it returns, so the caller's timer covers painting as
        // well as the statements.
        page->grab();
    };
    // The first load goes through the period bar and is not timed. It also sets the period that
    // the timed refresh() calls below reuse, and the wait relies on setPeriod leading to a
    // refresh.
    refreshed([&] { page->periodBar()->setPeriod(period); });
    if (!ok) {
        std::fprintf(stderr, "bench: %s page failed\n", qPrintable(name));
        return;
    }
    QList<double> samples;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        refreshed([&] { page->refresh(); });
        samples << bench::msSince(timer);
    }
    bench::reportRow(name, cases, bench::median(samples), bench::rawClientMs(options, log, runs), -1, notes);
}

// "Export..." on All Cases in the given order, to CSV: its time beside the mariadb client
// reading the same rows in one statement, the added memory and the GUI timer's longest pause.
bool exportAllCases(QApplication &app, const QTemporaryDir &work, const QString &options, const QString &cases,
                    int column, Qt::SortOrder order)
{
    ExportTable table;
    table.title = QStringLiteral("All Cases");
    table.headers = quillon::schema::ticketHeaderLabels(quillon::Program::Console);
    // The model is never selected here; it only composes the filter and order that the list would
    // use, and listOrder() hands them to the export.
    quillon::cases::CaseListModel allCases;
    allCases.setTable(quillon::schema::kTicket);
    allCases.setFilter(quillon::cases::caseListFilter(quillon::cases::CaseList::All, QString()));
    allCases.setOrder(column, order);
    table.cases = ExportTable::CaseQuery{allCases.listOrder(), {}};
    for (int c = 0; c < quillon::schema::TicketColumnCount; ++c)
        table.cases->columns << c;
    const QString path = work.filePath(QStringLiteral("cases.csv"));
    bench::residentKiB();
    const qint64 before = bench::residentKiB(false);
    // Starts at the baseline, so `peak - before` cannot go negative. Memory is sampled only on
    // timer ticks, so a spike that rises and falls between two ticks is not seen.
    qint64 peak = before;
    qint64 longestGap = 0;
    QElapsedTimer sinceTick, total;
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // restart() returns the time since the last tick and begins the next gap in one step. The
        // gap includes the interval itself: an idle GUI thread shows about 50 ms, and a tick that
        // comes 230 ms after the previous one counts as 230, not 180.
        longestGap = std::max(longestGap, sinceTick.restart());
        peak = std::max(peak, bench::residentKiB(false));
    });
    QThread thread;
    // The job gets the connection's name, not a QSqlDatabase, because Qt ties a connection to the
    // thread that created it. It is made without a parent, since a QObject with a parent cannot be
    // moved to another thread.
    auto *job = new ExportJob(table, ExportFormat::Csv, path, QLatin1String(QSqlDatabase::defaultConnection));
    job->moveToThread(&thread);
    bool written = false;
    qint64 rows = 0;
    QObject::connect(&thread, &QThread::started, job, &ExportJob::run);
    // `app` as the context object lives on the GUI thread, so this handler is queued to it.
    // `written` and `rows` are therefore touched by one thread only and need no lock.
    QObject::connect(job, &ExportJob::finished, &app, [&](bool ok, bool, qint64 n) {
        written = ok;
        rows = n;
        app.quit();
    });
    total.start();
    sinceTick.start();
    tick.start();
    thread.start();
    // Runs the GUI loop that delivers both the ticks and the queued finish. quit() ends only this
    // exec(), so the second export can enter it again.
    app.exec();
    const double exportMs = bench::msSince(total);
    tick.stop();
    // The order matters: quit() ends the thread's event loop, wait() joins it, and only then may
    // this thread delete a job that lived there. It is done before the result is checked so that
    // the failure return also leaves no running thread behind.
    thread.quit();
    thread.wait();
    delete job;
    if (!written) {
        std::fprintf(stderr, "bench: export failed\n");
        return false;
    }
    const QString name = quillon::schema::kTicketColumns.at(column);
    const QString direction = order == Qt::DescendingOrder ? QStringLiteral(" desc") : QString();
    // Breaks ties by id in the same direction, which makes the order total. When the list is
    // already sorted by id the second key is left out.
    const QString reference = QStringLiteral("select * from Ticket order by ") + name + direction
                              + (column == quillon::schema::TicketId ? QString() : QStringLiteral(", id") + direction);
    // Takes off the cost of starting the client and connecting, measured with a trivial query: 900
    // ms for the rows and 20 ms for SELECT 1 give 880 ms.
    const double referenceMs = bench::clientWallMs(options, reference) - bench::clientWallMs(options, QStringLiteral("SELECT 1"));
    bench::reportRow(QStringLiteral("CSV export of every case, by %1%2").arg(name, direction), cases, exportMs,
                     referenceMs, peak - before,
                     QStringLiteral("%1 rows, %2 MiB file; GUI timer's longest pause %3 ms")
                         .arg(rows)
                         .arg(QFileInfo(path).size() / 1048576.0, 0, 'f', 1)
                         .arg(longestGap));
    // Both orders write to the same path, so the file goes once its size has been read for the row
    // above.
    QFile::remove(path);
    return true;
}

// The list's first order, and by creation time, newest first, as a header click leaves it.
bool exportBothOrders(QApplication &app, const QTemporaryDir &work, const QString &options, const QString &cases)
{
    // A failed first export skips the second.
    return exportAllCases(app, work, options, cases, quillon::schema::TicketId, Qt::AscendingOrder)
           && exportAllCases(app, work, options, cases, quillon::schema::TicketIssueCreateTime, Qt::DescendingOrder);
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin;
    // no display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString dir = bench::option(args, QStringLiteral("--dir"), QString());
    // Kept as text and used only to label the rows; it is not compared with what the database
    // holds.
    const QString cases = bench::option(args, QStringLiteral("--cases"), QStringLiteral("0"));
    const int runs = bench::option(args, QStringLiteral("--runs"), QStringLiteral("5")).toInt();
    if (dir.isEmpty()) {
        std::fprintf(stderr, "bench: --dir is required\n");
        return 2;
    }
    const auto credentials = bench::readCredentials(dir);
    // Deleted with its contents when main returns, including the client's option file and the
    // exported CSV.
    QTemporaryDir work;
    const QString options = work.filePath(QStringLiteral("console.cnf"));
    bench::writeClientOptions(options, credentials, QStringLiteral("CONSOLE"));
    // No name is given, so this becomes the default connection: measure() and measurePage() fetch
    // it through QSqlDatabase::database(), and the export passes its name to the job.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"));
    db.setHostName(credentials.value(QStringLiteral("QUILLON_DB_HOST")));
    db.setPort(credentials.value(QStringLiteral("QUILLON_DB_PORT")).toInt());
    db.setUserName(credentials.value(QStringLiteral("QUILLON_DB_CONSOLE_USER")));
    db.setPassword(credentials.value(QStringLiteral("QUILLON_DB_CONSOLE_PASSWORD")));
    db.setDatabaseName(QStringLiteral("HelpDesk"));
    // The console account is refused without TLS.
    db.setConnectOptions(QStringLiteral("SSL_CA=") + credentials.value(QStringLiteral("QUILLON_DB_TLS_CA")));
    if (!db.open()) {
        std::fprintf(stderr, "bench: cannot connect\n");
        return 1;
    }

    // Leaves before the job runner and pages are set up, as the export needs only the default
    // connection.
    if (args.contains(QStringLiteral("--export-only")))
        return exportBothOrders(app, work, options, cases) ? 0 : 1;

    // The window's session for the pages, opened as the console opens its own.
    quillon::ConnectionSettings settings;
    settings.host = db.hostName();
    settings.port = db.port();
    settings.portText = QString::number(db.port());
    settings.userName = db.userName();
    settings.password = db.password();
    settings.tls.caFile = credentials.value(QStringLiteral("QUILLON_DB_TLS_CA"));
    quillon::connectionSettings() = settings;
    // Shared by all the pages below and declared before them, so it outlives each one.
    quillon::JobRunner runner(settings, QStringLiteral("bench-window-jobs"), QStringLiteral("HelpDesk"));

    ReportSource clock(db);
    // Periods follow the database server's date, and the local clock serves only when the server
    // gives no time.
    const QDate today = clock.serverNow().value_or(QDateTime::currentDateTime()).date();
    const Period lastYear = periodContaining(PeriodKind::Year, today.addYears(-1));
    Period fiveYears = periodContaining(PeriodKind::Year, today);
    // Moves only the start, so the span ends with the current year: a first day of 1 January 2025
    // becomes 1 January 2021, covering 2021 to 2025.
    fiveYears.first = fiveYears.first.addYears(-4);
    const QString engineer = QStringLiteral("eng01");

    // The engineer's yearly page: team and own figures, the chart and the three breakdowns.
    const auto engineerPage = [&](const Period &period) {
        // Captures by value because the returned function outlives this call's `period` reference.
        // The chain stops at the first query that fails, so lastError() still belongs to it.
        return [=](ReportSource &s) {
            return s.summary(period) && s.summary(period, engineer) && s.series(period)
                && s.breakdowns(period) && s.breakdowns(period, engineer);
        };
    };
    // Builds new pages for each period and destroys them on return; only the runner and its
    // session carry over.
    const auto pageRows = [&](const Period &period, const QString &label) {
        EngineerReportPage yearly(QStringLiteral("Yearly Report"), PeriodKind::Year, [engineer] { return engineer; });
        yearly.setJobRunner(&runner);
        measurePage(QStringLiteral("Yearly Report page, %1").arg(label), cases, &yearly, period, engineerPage(period),
                    options, runs, QStringLiteral("eng01's page: refresh to painted, on the window's session"));
        SupportReportPage support;
        support.setJobRunner(&runner);
        measurePage(QStringLiteral("HelpDesk Support Report page, %1").arg(label), cases, &support, period,
                    [period](ReportSource &s) { return s.support(period).has_value(); }, options, runs,
                    QStringLiteral("20 engineers: refresh to painted, on the window's session"));
    };
    const Period thisYear = periodContaining(PeriodKind::Year, today);
    pageRows(thisYear, QStringLiteral("this year"));
    pageRows(lastYear, QStringLiteral("last full year"));
    pageRows(fiveYears, QStringLiteral("five years"));
    for (const PeriodKind kind : {PeriodKind::Week, PeriodKind::Month}) {
        const bool week = kind == PeriodKind::Week;
        EngineerReportPage page(week ? QStringLiteral("Weekly Report") : QStringLiteral("Monthly Report"), kind,
                                [engineer] { return engineer; });
        page.setJobRunner(&runner);
        const Period period = periodContaining(kind, today);
        measurePage(QStringLiteral("%1 page, this %2").arg(page.title(), week ? QStringLiteral("week") : QStringLiteral("month")),
                    cases, &page, period, engineerPage(period), options, runs,
                    QStringLiteral("eng01's page: refresh to painted, on the window's session"));
    }
    // Shows whether the session really was shared. The eight pages are each refreshed once untimed
    // and then `runs` times, so 5 runs ask for 48 refreshes.
    std::fprintf(stderr, "bench: the pages' %d refreshes opened %d session(s)\n", runner.jobsRun(), runner.sessionsOpened());
    if (args.contains(QStringLiteral("--pages-only")))
        return 0;

    // From here the reports run directly on the default connection with no widgets, so a row here
    // against its page's row shows what the page adds.
    measure(QStringLiteral("Yearly Report, last full year"), cases, engineerPage(lastYear), options, runs,
            QStringLiteral("team and eng01"));
    measure(QStringLiteral("Yearly Report, this year"), cases,
            engineerPage(periodContaining(PeriodKind::Year, today)), options, runs, QStringLiteral("team and eng01"));
    measure(QStringLiteral("HelpDesk Support Report, last full year"), cases,
            [&](ReportSource &s) { return s.support(lastYear).has_value(); }, options, runs, QStringLiteral("20 engineers"));
    measure(QStringLiteral("Case Stastics Report, last full year"), cases,
            [&](ReportSource &s) { return s.statistics(lastYear, Dimension::Department, Dimension::Month).has_value(); },
            options, runs, QStringLiteral("department by month"));
    measure(QStringLiteral("Engineer report figures, five years"), cases, engineerPage(fiveYears), options, runs,
            QStringLiteral("one period of five years"));
    // The page's two halves apart: the team's figures with the chart, and eng01's own.
    for (const auto &[label, period] : {std::pair{QStringLiteral("last full year"), lastYear},
                                        std::pair{QStringLiteral("five years"), fiveYears}}) {
        // A plain copy, because a C++17 lambda cannot capture a structured binding.
        const Period p = period;
        measure(QStringLiteral("Engineer report, team, %1").arg(label), cases,
                [=](ReportSource &s) { return s.summary(p) && s.series(p) && s.breakdowns(p); }, options, runs,
                QStringLiteral("summary, chart and breakdowns"));
        // Together with the team row above, this covers the same five queries as engineerPage.
        measure(QStringLiteral("Engineer report, eng01's own, %1").arg(label), cases,
                [=](ReportSource &s) { return s.summary(p, engineer) && s.breakdowns(p, engineer); }, options, runs,
                QStringLiteral("summary and breakdowns"));
    }
    measure(QStringLiteral("HelpDesk Support Report, five years"), cases,
            [&](ReportSource &s) { return s.support(fiveYears).has_value(); }, options, runs, QString());
    measure(QStringLiteral("Case Stastics Report, five years"), cases,
            [&](ReportSource &s) { return s.statistics(fiveYears, Dimension::Month, Dimension::Level).has_value(); },
            options, runs, QStringLiteral("month by level"));

    // A failed export sets the exit code to 1, whereas a failed report above only loses its row.
    if (!exportBothOrders(app, work, options, cases))
        return 1;
    return 0;
}
