/*
 * Exports case lists and table views through the real job, database and file system, then reads
 * the written files back. A table description, built by hand or taken from a view, goes with a
 * format and a path to a job on a worker thread, and its outcome returns as a small value the
 * tests check before they look at the bytes. Two tests replace the process-wide path chooser, so
 * that no dialog opens, and put it back afterwards. The test methods share one seeded Ticket table
 * and one temporary folder, so the setup must come first.
 */
#include "case_list_model.h"
#include "case_schema.h"
#include "csv_format.h"
#include "database_connection.h"
#include "export_job.h"
#include "export_runner.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QAction>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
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
    // Copied from the job's finished signal. A cancelled run and a failed one both have written
    // false; cancelled tells them apart, and error holds text for the failures tested here.
    bool written = false, cancelled = false;
    qint64 rows = 0;
    QString error;
};

// Blocks the calling thread until the job has finished, so a test can read the result and the file
// straight after the call. The table is described by the caller beforehand; the worker thread does
// the reading and writing.
Run runJob(const ExportTable &table, ExportFormat format, const QString &path,
           const std::function<void(ExportJob *)> &duringFirstPage = {})
{
    QThread thread;
    auto *job = new ExportJob(table, format, path, QLatin1String(QSqlDatabase::defaultConnection));
    job->moveToThread(&thread);
    Run run;
    QObject::connect(&thread, &QThread::started, job, &ExportJob::run);
    // Must be a direct connection that runs where the signal is emitted: the calling thread is
    // blocked in wait() and could deliver no queued call. Writing to run from the worker is fine
    // because the caller reads it after wait() has returned.
    QObject::connect(job, &ExportJob::finished, job, [&](bool written, bool cancelled, qint64 rows) {
        run = {written, cancelled, rows, job->error()};
        thread.quit();
    }, Qt::DirectConnection);
    // The callback runs inside the emit, so a cancel made there is in place before the job goes
    // on. It fires for every progress signal with a count above zero, not just the first, so it
    // must bear being called again.
    if (duringFirstPage)
        QObject::connect(job, &ExportJob::progress, job, [&, job](qint64 done, qint64) {
            if (done > 0)
                duringFirstPage(job);
        }, Qt::DirectConnection);
    thread.start();
    // There is no timeout, and nothing but the finished handler quits the thread's event loop. A
    // path through the job that ended without emitting finished would hang the test here.
    thread.wait();
    // The job belongs to the worker thread, so it may be deleted from here only once that thread
    // has stopped.
    delete job;
    return run;
}

// Headers and column list go together by position, three of each. The ascending id order is what
// lets the CSV test expect case 4500 as the last line.
ExportTable caseList(const QString &filter)
{
    ExportTable table;
    table.title = QStringLiteral("All Cases");
    table.headers = QStringList{"ID Num", "Description", "Create Time"};
    table.cases = ExportTable::CaseQuery{{quillon::schema::kTicket, filter, quillon::schema::TicketId, Qt::AscendingOrder},
                                         {quillon::schema::TicketId, quillon::schema::TicketIssueDescription,
                                          quillon::schema::TicketIssueCreateTime}};
    return table;
}

// A file that can't be opened reads as empty bytes, the same as an empty file, so callers check
// the run's written flag or compare with known content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the slots in the order they are declared, after initTestCase, and feeds a method
// the rows of the slot with the same name plus _data. The tests share the table, and the list PDF
// test changes cases 1 to 60 for whatever runs after it. Files in the shared folder stay apart by
// name.
class TestReportExport : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        testsupport::useAccount(testsupport::Account::Console);
        QVERIFY(quillon::connectDatabase(quillon::Program::Console, nullptr));
        // The emptied table must number its new rows from 1: later checks take the id to be the
        // sequence number, as in id 4500 with the text "case 4500". Of the 4500 rows every third
        // is Closed, which leaves 3000 Open.
        testsupport::resetTables({QStringLiteral("Ticket")});
        // More rows than one page, so the walk over pages is exercised.
        QVERIFY(adminExec(QStringLiteral(
            "insert into Ticket (employeeName, issueDescription, issueCreateTime, issueStatus, itEngineer) "
            "select 'emp', concat('case ', seq), '2024-01-02 03:04:05' + interval seq second, "
            "if(seq % 3 = 0, 'Closed', 'Open'), 'UnOwned' from seq_1_to_4500")));
        // One cell with everything the CSV writer must treat specially: a leading equals sign, a
        // comma, double quotes and a bare line feed. The doubled single quotes are SQL escaping
        // and are stored as one each.
        QVERIFY(adminExec(QStringLiteral("update Ticket set issueDescription = '=cmd|'' /C calc''!A0, \"quoted\"\nline' "
                                         "where id = 2")));
        // Ties for the list sorts: odd cases share their time with the even one before,
        // engineers repeat and some cases have none.
        QVERIFY(adminExec(QStringLiteral("update Ticket set issueCreateTime = issueCreateTime - interval (id % 2) second, "
                                         "itEngineer = if(id % 11 = 0, null, concat('eng', id % 7))")));
    }

    // Every row of the list under its filter, in order, each once, across page edges.
    void csvOfACaseListStreamsEveryRow_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("bom");
        QTest::newRow("whole table") << QString() << 4500 << false;
        QTest::newRow("open cases, with byte-order mark") << QStringLiteral("issueStatus = 'Open'") << 3000 << true;
        // A list without rows is still a successful export: the file is written and holds just the
        // heading line.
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
        // Checked in both directions, so plain CSV must not start with the mark either. The mark
        // is then cut off to let the remaining checks work on the same text for both formats.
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
        // Case 4500 was created 4500 seconds, or 1 h 15 min, after 03:04:05, which gives 04:19:05.
        // As the very last line it also shows that the final page was written and nothing followed
        // it.
        if (filter.isEmpty())
            QVERIFY(data.endsWith("\r\n4500,case 4500,2024-01-02 04:19:05\r\n"));
    }

    // "Export..." on a case list writes the whole list under its filter and in the order
    // the view shows, though the view has read one page of it; hidden columns stay out.
    void caseListViewExportsTheWholeListInItsOrder_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("column");
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::addColumn<QString>("orderBy");
        using namespace quillon::schema;
        // The orderBy text is the SQL order the view's sort must amount to. Ties are broken by id
        // in the same direction as the sorted column, so a descending sort needs "id desc" as
        // well.
        QTest::newRow("all by id") << QString() << int(TicketId) << Qt::AscendingOrder << QStringLiteral("id");
        QTest::newRow("all by status, descending")
            << QString() << int(TicketIssueStatus) << Qt::DescendingOrder << QStringLiteral("issueStatus desc, id desc");
        // The server sorts null before text when ascending, so cases whose id divides by 11 lead
        // the list and are written with an empty last field.
        QTest::newRow("open by engineer, none first")
            << QStringLiteral("issueStatus = 'Open'") << int(TicketItEngineer) << Qt::AscendingOrder
            << QStringLiteral("itEngineer, id");
        // Ids 102 and 103 share one creation time, since odd cases were moved back a second.
        // Newest first must put 103 before 102, also where a page ends between the two.
        QTest::newRow("by creation time, newest first")
            << QStringLiteral("id > 100") << int(TicketIssueCreateTime) << Qt::DescendingOrder
            << QStringLiteral("issueCreateTime desc, id desc");
    }
    void caseListViewExportsTheWholeListInItsOrder()
    {
        QFETCH(QString, filter);
        QFETCH(int, column);
        QFETCH(Qt::SortOrder, order);
        QFETCH(QString, orderBy);
        using namespace quillon::schema;
        quillon::cases::CaseListModel model;
        model.setTable(kTicket);
        model.setFilter(filter);
        model.sort(column, order);
        QTableView view;
        view.setModel(&model);
        const QList<int> shown{TicketId, TicketIssueCreateTime, TicketIssueStatus, TicketItEngineer};
        for (int c = 0; c < TicketColumnCount; ++c)
            view.setColumnHidden(c, !shown.contains(c));
        // Makes sure the model has loaded a single page at this point. Otherwise the export could
        // pass by copying the rows already in the view.
        QCOMPARE(model.rowCount(), quillon::cases::CaseListModel::kPageSize);

        const QString path = dir.filePath(QStringLiteral("list.csv"));
        const Run run = runJob(tableFromView(&view, QStringLiteral("All Cases")), ExportFormat::Csv, path);
        QVERIFY2(run.written, qPrintable(run.error));

        // The model has been given no labels of its own here, so the heading line is made of the
        // field names of the four visible columns, in the view's order.
        QStringList expected{QStringLiteral("id,issueCreateTime,issueStatus,itEngineer")};
        QSqlQuery query;
        QVERIFY(query.exec(QStringLiteral("select id, date_format(issueCreateTime, '%Y-%m-%d %H:%i:%s'), issueStatus, "
                                          "itEngineer from Ticket")
                           + (filter.isEmpty() ? QString() : QStringLiteral(" where ") + filter)
                           + QStringLiteral(" order by ") + orderBy));
        // Plain joining is enough because none of the four fields contains a comma, quote or line
        // break. A null engineer becomes an empty string, as in the file.
        while (query.next())
            expected << QStringList{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                                    query.value(3).toString()}
                            .join(QLatin1Char(','));
        QCOMPARE(run.rows, expected.size() - 1);
        QCOMPARE(QString::fromUtf8(readAll(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts), expected);
    }

    // The file is asked for first: a list is never read before the dialog, nor at all
    // when the user chooses no file.
    void fileIsAskedForBeforeTheTableIsDescribed()
    {
        QTableView view;
        int described = 0;
        // The callback stands for the costly step of reading the list. It is expected to run after
        // a path has been chosen, so its counter must stay at zero in this test.
        addExportAction(&view, [&] {
            ++described;
            return ExportTable{};
        });
        // The start value -1 can't be mistaken for a real count, so a chooser that was never
        // called would show up as such.
        int asked = 0, describedBeforeAsked = -1;
        setExportPathChooser([&](QWidget *, ExportFormat *) {
            ++asked;
            describedBeforeAsked = described;
            return QString();
        });
        auto *action = view.findChild<QAction *>(QStringLiteral("actionExport"));
        QVERIFY(action);
        action->trigger();
        // The chooser holds references to local variables, so it is removed before the
        // comparisons, which leave the method at once when they fail.
        setExportPathChooser({});
        QCOMPARE(asked, 1);
        QCOMPARE(describedBeforeAsked, 0);
        QCOMPARE(described, 0);
    }

    void pdfHasHeadingPagesAndCharts()
    {
        // The filter on id gives exactly 120 rows, which the row count below relies on.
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

    // A list PDF as a reader sees it (pdftotext): landscape, every date and every heading
    // word whole on every page, long texts wrapped onto more lines rather than cut.
    void listPdfSizesColumnsToTheirContent()
    {
        using namespace quillon::schema;
        const QString solution = QStringLiteral("Replaced the docking station firmware and reseated the display cable; "
                                                "the monitor now wakes reliably after standby (checked twice).");
        // Fills the columns the seed left empty, so that all of them compete for width on the
        // page. The solution goes in as a bound value, and the attached path differs by case id.
        QVERIFY(adminExec(QStringLiteral(
            "update Ticket set employeeDepartment = 'Finance and Accounting', issueType = 'Hardware', "
            "issueLevel = 'High', solutionDescription = ?, issueSolvedTime = issueCreateTime + interval 3 day, "
            "attachedFile = concat('//files/cases/', id, '/screenshot.png'), remarkInformation = 'Called back' "
            "where id <= 60"), {solution}));
        ExportTable table;
        table.title = QStringLiteral("All Cases");
        table.headers = ticketHeaderLabels(quillon::Program::Console);
        QList<int> every;
        for (int c = 0; c < TicketColumnCount; ++c)
            every << c;
        // The headings are matched to columns by position, so the query asks for every ticket
        // column in schema order.
        table.cases = ExportTable::CaseQuery{{kTicket, QStringLiteral("id <= 60"), TicketId, Qt::AscendingOrder}, every};
        const QString path = dir.filePath(QStringLiteral("list.pdf"));
        const Run run = runJob(table, ExportFormat::Pdf, path);
        QVERIFY2(run.written, qPrintable(run.error));

        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {path});
        QVERIFY(info.waitForFinished(30000));
        const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
        // A4 on its side measures about 842 by 595 points; the pattern allows for rounding of the
        // width.
        QVERIFY2(infoText.contains(QRegularExpression(QStringLiteral("Page size:\\s+84[12](\\.\\d+)? x 595"))),
                 qPrintable(infoText));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        QCOMPARE(text.exitCode(), 0);
        // Compatibility form: the PDF's "fi" ligatures read back as two letters.
        QStringList pages = QString::fromUtf8(text.readAllStandardOutput())
                                .normalized(QString::NormalizationForm_KC)
                                .split(QLatin1Char('\f'));
        // Each page's text ends with a form feed, so the split leaves an empty piece at the end,
        // which would fail the heading check below.
        pages.removeAll(QString());
        QVERIFY2(pages.size() >= 2, "60 cases with two-line solutions take more than one page");
        // Headings are split at blanks because a narrow column may wrap between words. A word
        // broken in the middle would not be found.
        QStringList words;
        for (const QString &heading : table.headers)
            words << heading.split(QLatin1Char(' '));
        for (const QString &page : std::as_const(pages))
            for (const QString &word : std::as_const(words))
                QVERIFY2(page.contains(word), qPrintable(QStringLiteral("heading word %1 missing on a page").arg(word)));

        const QString all = pages.join(QLatin1Char('\n'));
        QVERIFY(!all.contains(QChar(0x2026)));
        // Formats the dates as the PDF should show them. Finding each value as one piece of text
        // proves that neither dates nor paths were wrapped or cut.
        const QList<QVariantList> rows = testsupport::adminRows(QStringLiteral(
            "select date_format(issueCreateTime, '%Y-%m-%d %H:%i:%s'), date_format(issueSolvedTime, '%Y-%m-%d %H:%i:%s'), "
            "attachedFile from Ticket where id <= 60"));
        QCOMPARE(rows.size(), 60);
        for (const QVariantList &row : rows)
            for (const QVariant &whole : row)
                QVERIFY2(all.contains(whole.toString()), qPrintable(whole.toString()));
        // The solution wraps: each of its words is there, though no line holds it all.
        for (const QString &word : solution.split(QLatin1Char(' ')))
            QVERIFY2(all.contains(word), qPrintable(word));
        QVERIFY(!all.contains(solution));
    }

    // A cancelled or failed export leaves neither the file nor a temporary one behind,
    // and an existing file of that name untouched.
    void cancelledOrFailedLeavesNoFile()
    {
        // A folder of its own, so that the directory listing shows nothing but what this export
        // left. Hidden files are listed too, in case a temporary file has a name starting with a
        // dot.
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
        // The unknown column makes the query fail on the server, so this is an error and not a
        // cancel. The old content must survive, which rules out truncating the target before the
        // export has succeeded.
        run = runJob(caseList(QStringLiteral("no_such_column = 1")), ExportFormat::Csv, path);
        QVERIFY(!run.written);
        QVERIFY(!run.cancelled);
        QVERIFY(!run.error.isEmpty());
        QCOMPARE(readAll(path), QByteArray("keep"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"cases.csv"});

        // The folder doesn't exist, so here the file can't be created although the query itself is
        // fine.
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
        // Text starting with @ or - gets a leading apostrophe in the file, like the equals sign
        // earlier, so that a spreadsheet takes it for text. The plain 2 stays as it is.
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
        // The export runs alongside this thread, and wait() keeps the event loop going until done
        // arrives or 20 seconds have passed. The file and the message are complete by then.
        QSignalSpy done(runner, &ExportRunner::done);
        QVERIFY(done.wait(20000));
        QCOMPARE(readAll(path), QByteArray("HelpDesk,Closed\r\nann,2\r\n'@bob,'-1\r\n"));
        // The count covers data rows and leaves out the heading line.
        QCOMPARE(recorder.lastText(), QStringLiteral("2 rows were written to %1.").arg(path));

        // An empty path means the user backed out; ask then returns null and there is no runner to
        // wait for.
        setExportPathChooser([](QWidget *, ExportFormat *) { return QString(); });
        QVERIFY(!ExportRunner::ask(&view, tableFromView(&view, QStringLiteral("Support"))));
        setExportPathChooser({});
    }
};

// The tests create widgets and therefore need the application object this macro sets up. The
// generated moc code is included below it because the test class is defined in this source file.
QTEST_MAIN(TestReportExport)
#include "tst_report_export.moc"
