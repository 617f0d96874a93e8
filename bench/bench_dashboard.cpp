// Times the manager's dashboard (eight chart queries and the drawing of the
// eight charts) on a private server filled with generated cases, beside the
// mariadb command-line client running the same eight queries.
//
//   bench_dashboard [--cases N] [--runs R] [--dir DIR] [--grab FILE.png]
//
// Without --dir a server is started in a temporary folder and stopped at the
// end; with --dir an existing server folder is used (started if needed) and
// is filled only when its Ticket row count differs from N.

#include "database_connection.h"
#include "manager_charts.h"
#include "manager_form.h"

#include <QApplication>
#include <QChartView>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

using namespace quillon::charts;

namespace {

const QString kSourceDir = QStringLiteral(QUILLON_SOURCE_DIR);

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

bool runScript(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("bash"), arguments);
    if (!process.waitForFinished(30 * 60 * 1000) || process.exitCode() != 0) {
        std::fprintf(stderr, "bench: %s failed\n", qPrintable(arguments.join(QLatin1Char(' '))));
        return false;
    }
    return true;
}

QMap<QString, QString> readCredentials(const QString &dir)
{
    QMap<QString, QString> values;
    QFile file(dir + QStringLiteral("/credentials.env"));
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

// The machine's load over the last minute, as the kernel reports it.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0);
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype mid = values.size() / 2;
    return values.size() % 2 ? values.at(mid) : (values.at(mid - 1) + values.at(mid)) / 2;
}

double msSince(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// One run of the command-line client: the server time it prints for each
// statement, and the wall time of the whole process.
bool runClient(const QString &optionFile, const QString &statements, QList<double> *perQuery, double *wallMs)
{
    QProcess client;
    QElapsedTimer timer;
    timer.start();
    client.start(QStringLiteral("mariadb"), {QStringLiteral("--defaults-file=") + optionFile,
                                             QStringLiteral("-vvv"), QStringLiteral("-e"), statements});
    if (!client.waitForFinished(120000) || client.exitCode() != 0) {
        std::fprintf(stderr, "bench: mariadb client failed: %s\n", client.readAllStandardError().constData());
        return false;
    }
    *wallMs = msSince(timer);
    static const QRegularExpression timing(QStringLiteral("\\((\\d+\\.\\d+) sec\\)"));
    perQuery->clear();
    auto it = timing.globalMatch(QString::fromUtf8(client.readAllStandardOutput()));
    while (it.hasNext())
        perQuery->append(it.next().captured(1).toDouble() * 1000);
    return perQuery->size() == dashboardCharts().size();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("cases"), QStringLiteral("Cases to generate."), QStringLiteral("N"),
                      QStringLiteral("1000000")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Timed runs."), QStringLiteral("R"), QStringLiteral("7")});
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Server folder to use and keep."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("grab"), QStringLiteral("Save the drawn dashboard as a picture."),
                      QStringLiteral("FILE")});
    parser.process(app);
    const int cases = parser.value(QStringLiteral("cases")).toInt();
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    if (cases <= 0) {
        std::fprintf(stderr, "bench: --cases must be a positive number\n");
        return 2;
    }

    QTemporaryDir temporary;
    const bool ownServer = !parser.isSet(QStringLiteral("dir"));
    const QString dir = ownServer ? temporary.path() : parser.value(QStringLiteral("dir"));
    const QString dbScript = kSourceDir + QStringLiteral("/scripts/db.sh");
    if (!runScript({dbScript, QStringLiteral("start"), dir}))
        return 1;
    struct StopServer {
        bool stop;
        QStringList arguments;
        ~StopServer()
        {
            if (stop)
                runScript(arguments);
        }
    } stopServer{ownServer, {dbScript, QStringLiteral("stop"), dir}};

    const QMap<QString, QString> credentials = readCredentials(dir);
    quillon::ConnectionSettings &settings = quillon::connectionSettings();
    settings.host = credentials.value(QStringLiteral("QUILLON_DB_HOST"));
    settings.port = credentials.value(QStringLiteral("QUILLON_DB_PORT")).toInt();
    settings.portText = QString::number(settings.port);
    settings.userName = credentials.value(QStringLiteral("QUILLON_DB_CONSOLE_USER"));
    settings.password = credentials.value(QStringLiteral("QUILLON_DB_CONSOLE_PASSWORD"));
    settings.tls.caFile = credentials.value(QStringLiteral("QUILLON_DB_TLS_CA"));
    if (!quillon::connectDatabase(quillon::Program::Console))
        return 1;

    const auto ticketCount = [] {
        QSqlQuery query(QStringLiteral("select count(*) from Ticket"));
        return query.next() ? query.value(0).toLongLong() : -1;
    };
    if (ticketCount() != cases) {
        QElapsedTimer timer;
        timer.start();
        if (!runScript({kSourceDir + QStringLiteral("/bench/generate-cases.sh"), dir, QString::number(cases)}))
            return 1;
        out() << "Generated " << cases << " cases in " << qRound(msSince(timer)) << " ms\n";
    }
    if (ticketCount() != cases) {
        std::fprintf(stderr, "bench: Ticket does not hold %d cases\n", cases);
        return 1;
    }

    // The console account's options for the command-line client, readable by us only.
    const QString optionFile = dir + QStringLiteral("/bench-client.cnf");
    {
        QFile file(optionFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QTextStream(&file) << "[client]\nhost=" << settings.host << "\nport=" << settings.port
                           << "\nuser=" << settings.userName << "\npassword=" << settings.password
                           << "\nprotocol=tcp\ndatabase=HelpDesk\nssl-ca=" << settings.tls.caFile
                           << "\nssl-verify-server-cert\n";
    }
    QString statements;
    for (const ChartDef &def : dashboardCharts()) {
        QString statement = def.query.trimmed();
        if (!statement.endsWith(QLatin1Char(';')))
            statement += QLatin1Char(';');
        statements += statement + QLatin1Char('\n');
    }

    QMainWindow window;
    quillon::setupManagerForm(&window);
    window.resize(1598, 1032);
    window.show();
    DashboardCharts dashboard(&window);
    QWidget *page = window.findChild<QWidget *>(QStringLiteral("page_InitalData_Chart"));

    const QString loadBefore = loadAverage();
    // Warm both sides once: caches, fonts, the client's first start.
    dashboard.drawAll();
    QList<double> clientQueries;
    double clientWall = 0;
    if (!runClient(optionFile, statements, &clientQueries, &clientWall))
        return 1;

    const qsizetype chartCount = dashboardCharts().size();
    QList<QList<double>> queryMs(chartCount), drawMs(chartCount), clientMs(chartCount);
    QList<double> oursTotal, drawAllTotal, paintTotal, clientTotal, clientWallTotal;
    QList<int> rowCounts(chartCount);
    for (int run = 0; run < runs; ++run) {
        double total = 0;
        for (qsizetype i = 0; i < chartCount; ++i) {
            const ChartDef &def = dashboardCharts().at(i);
            QElapsedTimer timer;
            timer.start();
            const QList<QVariantList> rows = fetchChartRows(def.query);
            const double fetched = msSince(timer);
            showChart(window.findChild<QChartView *>(def.viewName), buildChart(def, chartData(def.kind, rows)));
            const double drawn = msSince(timer);
            queryMs[i] << fetched;
            drawMs[i] << drawn - fetched;
            rowCounts[i] = int(rows.size());
            total += drawn;
        }
        oursTotal << total;

        // The same through the class the window uses, and one paint of the page.
        QElapsedTimer timer;
        timer.start();
        dashboard.drawAll();
        drawAllTotal << msSince(timer);
        timer.restart();
        const QPixmap picture = page->grab();
        paintTotal << msSince(timer);
        if (run == 0 && parser.isSet(QStringLiteral("grab")))
            picture.save(parser.value(QStringLiteral("grab")));

        if (!runClient(optionFile, statements, &clientQueries, &clientWall))
            return 1;
        double clientSum = 0;
        for (qsizetype i = 0; i < chartCount; ++i) {
            clientMs[i] << clientQueries.at(i);
            clientSum += clientQueries.at(i);
        }
        clientTotal << clientSum;
        clientWallTotal << clientWall;
    }

    out() << "\nLoad average before and after: " << loadBefore << " / " << loadAverage() << "\n";
    out() << "Dashboard at " << cases << " cases, median of " << runs << " runs (ms)\n";
    out() << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                 .arg(QStringLiteral("chart"), -48)
                 .arg(QStringLiteral("rows"), 5)
                 .arg(QStringLiteral("query"), 8)
                 .arg(QStringLiteral("draw"), 8)
                 .arg(QStringLiteral("ours"), 8)
                 .arg(QStringLiteral("client"), 8);
    for (qsizetype i = 0; i < chartCount; ++i) {
        const double q = median(queryMs.at(i));
        const double d = median(drawMs.at(i));
        out() << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                     .arg(dashboardCharts().at(i).title, -48)
                     .arg(rowCounts.at(i), 5)
                     .arg(q, 8, 'f', 1)
                     .arg(d, 8, 'f', 1)
                     .arg(q + d, 8, 'f', 1)
                     .arg(median(clientMs.at(i)), 8, 'f', 1);
    }
    const double ours = median(oursTotal);
    out() << QStringLiteral("%1 %2 %3 %4\n")
                 .arg(QStringLiteral("all eight (queries and drawing)"), -48)
                 .arg(QString(), 23)
                 .arg(ours, 8, 'f', 1)
                 .arg(median(clientTotal), 8, 'f', 1);
    out() << "DashboardCharts::drawAll:        " << QString::number(median(drawAllTotal), 'f', 1) << " ms\n";
    out() << "one paint of the dashboard page: " << QString::number(median(paintTotal), 'f', 1) << " ms\n";
    out() << "client process, start to end:    " << QString::number(median(clientWallTotal), 'f', 1) << " ms\n";
    out() << (ours < 400 ? "PASS" : "OVER") << ": queries and drawing " << QString::number(ours, 'f', 1)
          << " ms against a budget of 400 ms\n";
    out().flush();
    return 0;
}
