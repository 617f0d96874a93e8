#include "case_schema.h"
#include "csv_format.h"
#include "database_connection.h"
#include "export_job.h"
#include "export_runner.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace quillon::reports;
using testsupport::adminExec;

Q_DECLARE_METATYPE(quillon::reports::ExportFormat)

namespace {

// Runs the job on its own thread, as the runner does, and waits for it.
struct Run {
    bool written = false, cancelled = false;
    qint64 rows = 0;
    QString error;
};

Run runJob(const ExportTable &table, ExportFormat format, const QString &path,
           const std::function<void(ExportJob *)> &duringFirstPage = {})
{
    QThread thread;
    auto *job = new ExportJob(table, format, path, QLatin1String(QSqlDatabase::defaultConnection));
    job->moveToThread(&thread);
    Run run;
    QObject::connect(&thread, &QThread::started, job, &ExportJob::run);
    QObject::connect(job, &ExportJob::finished, job, [&](bool written, bool cancelled, qint64 rows) {
        run = {written, cancelled, rows, job->error()};
        thread.quit();
    }, Qt::DirectConnection);
    if (duringFirstPage)
        QObject::connect(job, &ExportJob::progress, job, [&, job](qint64 done, qint64) {
            if (done > 0)
                duringFirstPage(job);
        }, Qt::DirectConnection);
    thread.start();
    thread.wait();
    delete job;
    return run;
}

ExportTable caseList(const QString &filter)
{
    ExportTable table;
    table.title = QStringLiteral("All Cases");
    table.headers = QStringList{"ID Num", "Description", "Create Time"};
    table.cases = ExportTable::CaseQuery{filter, {quillon::schema::TicketId, quillon::schema::TicketIssueDescription,
                                                  quillon::schema::TicketIssueCreateTime}};
    return table;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestReportExport : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        testsupport::useAccount(testsupport::Account::Console);
        QVERIFY(quillon::connectDatabase(quillon::Program::Console, nullptr));
        testsupport::resetTables({QStringLiteral("Ticket")});
        // More rows than one page, so the walk over pages is exercised.
        QVERIFY(adminExec(QStringLiteral(
            "insert into Ticket (employeeName, issueDescription, issueCreateTime, issueStatus, itEngineer) "
            "select 'emp', concat('case ', seq), '2024-01-02 03:04:05' + interval seq second, "
            "if(seq % 3 = 0, 'Closed', 'Open'), 'UnOwned' from seq_1_to_4500")));
        QVERIFY(adminExec(QStringLiteral("update Ticket set issueDescription = '=cmd|'' /C calc''!A0, \"quoted\"\nline' "
                                         "where id = 2")));
    }

    // Every row of the list under its filter, in order, each once, across page edges.
    void csvOfACaseListStreamsEveryRow_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("bom");
        QTest::newRow("whole table") << QString() << 4500 << false;
        QTest::newRow("open cases, with byte-order mark") << QStringLiteral("issueStatus = 'Open'") << 3000 << true;
        QTest::newRow("nothing matches") << QStringLiteral("issueStatus = 'Hold'") << 0 << false;
    }
    void csvOfACaseListStreamsEveryRow()
    {
        QFETCH(QString, filter);
        QFETCH(int, rows);
        QFETCH(bool, bom);
        const QString path = dir.filePath(QStringLiteral("cases.csv"));
        const Run run = runJob(caseList(filter), bom ? ExportFormat::CsvWithBom : ExportFormat::Csv, path);
        QVERIFY2(run.written, qPrintable(run.error));
        QCOMPARE(run.rows, rows);
        QByteArray data = readAll(path);
        QCOMPARE(data.startsWith(kUtf8Bom), bom);
        if (bom)
            data.remove(0, kUtf8Bom.size());
        QVERIFY(data.startsWith("ID Num,Description,Create Time\r\n"));
        // The one cell with a line break adds one line.
        const bool hasSecond = filter.isEmpty() || filter.contains("Open");
        QCOMPARE(int(data.count("\r\n")), 1 + rows);
        QCOMPARE(data.count("\n") - data.count("\r\n"), hasSecond ? 1 : 0);
        if (hasSecond)
            QVERIFY(data.contains("2,\"'=cmd|' /C calc'!A0, \"\"quoted\"\"\nline\",2024-01-02 03:04:07\r\n"));
        if (filter.isEmpty())
            QVERIFY(data.endsWith("\r\n4500,case 4500,2024-01-02 04:19:05\r\n"));
    }

    void pdfHasHeadingPagesAndCharts()
    {
        ExportTable table = caseList(QStringLiteral("id <= 120"));
        table.periodText = QStringLiteral("Week 1 2024");
        QImage chart(400, 200, QImage::Format_RGB32);
        chart.fill(Qt::darkCyan);
        table.charts << chart;
        const QString path = dir.filePath(QStringLiteral("cases.pdf"));
        const Run run = runJob(table, ExportFormat::Pdf, path);
        QVERIFY2(run.written, qPrintable(run.error));
        QCOMPARE(run.rows, 120);
        const QByteArray data = readAll(path);
        QVERIFY(data.startsWith("%PDF"));
        // The chart takes half the first page; 120 rows need several more.
        QVERIFY(data.count("/Type /Page") - data.count("/Type /Pages") >= 3);
    }

    // A cancelled or failed export leaves neither the file nor a temporary one behind,
    // and an existing file of that name untouched.
    void cancelledOrFailedLeavesNoFile()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("cases.csv"));
        Run run = runJob(caseList(QString()), ExportFormat::Csv, path, [](ExportJob *job) { job->cancel(); });
        QVERIFY(!run.written);
        QVERIFY(run.cancelled);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("keep");
        old.close();
        run = runJob(caseList(QStringLiteral("no_such_column = 1")), ExportFormat::Csv, path);
        QVERIFY(!run.written);
        QVERIFY(!run.cancelled);
        QVERIFY(!run.error.isEmpty());
        QCOMPARE(readAll(path), QByteArray("keep"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"cases.csv"});

        run = runJob(caseList(QString()), ExportFormat::Csv, folder.filePath(QStringLiteral("missing/cases.csv")));
        QVERIFY(!run.written);
        QVERIFY(!run.error.isEmpty());
    }

    // The runner tells the user once; the table of a plain view is exported as shown.
    void runnerReportsTheOutcome()
    {
        MessageRecorder recorder;
        QStandardItemModel model(2, 2);
        model.setHorizontalHeaderLabels({"HelpDesk", "Closed"});
        model.setItem(0, 0, new QStandardItem("ann"));
        model.setItem(0, 1, new QStandardItem("2"));
        model.setItem(1, 0, new QStandardItem("@bob"));
        model.setItem(1, 1, new QStandardItem("-1"));
        QTableView view;
        view.setModel(&model);
        view.setColumnHidden(1, false);
        const QString path = dir.filePath(QStringLiteral("table.csv"));
        setExportPathChooser([&](QWidget *, ExportFormat *format) {
            *format = ExportFormat::Csv;
            return path;
        });
        ExportRunner *runner = ExportRunner::ask(&view, tableFromView(&view, QStringLiteral("Support")));
        QVERIFY(runner);
        QSignalSpy done(runner, &ExportRunner::done);
        QVERIFY(done.wait(20000));
        QCOMPARE(readAll(path), QByteArray("HelpDesk,Closed\r\nann,2\r\n'@bob,'-1\r\n"));
        QCOMPARE(recorder.lastText(), QStringLiteral("2 rows were written to %1.").arg(path));

        setExportPathChooser([](QWidget *, ExportFormat *) { return QString(); });
        QVERIFY(!ExportRunner::ask(&view, tableFromView(&view, QStringLiteral("Support"))));
        setExportPathChooser({});
    }
};

QTEST_MAIN(TestReportExport)
#include "tst_report_export.moc"
