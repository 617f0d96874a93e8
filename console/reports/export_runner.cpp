/*
 * Lets the user pick a file and format, then has an ExportJob write a table to it on a worker
 * thread while a progress dialog offers Cancel. ask() gets the path, builds a runner, starts it
 * and ties its deletion to done(). The job's signals come back to the thread of the runner and
 * dialog, where finish() stops the worker before it reports the outcome. The free functions at the
 * end turn a view into an ExportTable and hang the export on its context menu.
 */
#include "export_runner.h"

#include "platform_seams.h"

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QProgressDialog>
#include <QSqlDatabase>
#include <QTableView>
#include <QThread>

namespace quillon::reports {

namespace {

const QString kCsvFilter = QStringLiteral("CSV (*.csv)");
const QString kCsvBomFilter = QStringLiteral("CSV for spreadsheet programs, with byte-order mark (*.csv)");
const QString kPdfFilter = QStringLiteral("PDF (*.pdf)");

QString askPath(QWidget *parent, ExportFormat *format)
{
    QString chosen;
    const QString path = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Export"), QString(),
        QStringList{kCsvFilter, kCsvBomFilter, kPdfFilter}.join(QStringLiteral(";;")), &chosen);
    // On an empty path the format is left unwritten, so the caller keeps the value it passed in.
    if (path.isEmpty())
        return path;
    *format = chosen == kPdfFilter ? ExportFormat::Pdf
        : chosen == kCsvBomFilter  ? ExportFormat::CsvWithBom
                                   : ExportFormat::Csv;
    const QString suffix = *format == ExportFormat::Pdf ? QStringLiteral(".pdf") : QStringLiteral(".csv");
    // With the PDF filter "june" becomes "june.pdf" and "june.csv" becomes "june.csv.pdf", while
    // "JUNE.PDF" stays as it is.
    return path.endsWith(suffix, Qt::CaseInsensitive) ? path : path + suffix;
}

ExportPathChooser &pathChooser()
{
    static ExportPathChooser chooser = askPath;
    return chooser;
}

} // namespace

void setExportPathChooser(ExportPathChooser chooser)
{
    // An empty chooser puts the file dialog back, so ask() never calls an empty std::function.
    pathChooser() = chooser ? std::move(chooser) : ExportPathChooser(askPath);
}

ExportRunner::ExportRunner(QWidget *parent, ExportTable table, ExportFormat format, QString path)
    : QObject(parent)
    , m_parent(parent)
    , m_path(path)
{
    // The job gets no parent, since an object with one cannot be moved to another thread. `path`
    // can be moved from here because m_path took its copy in the initializer list.
    m_job = new ExportJob(std::move(table), format, std::move(path),
                          QLatin1String(QSqlDatabase::defaultConnection));
    m_thread = new QThread(this);
    m_job->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_job, &ExportJob::run);
    connect(m_thread, &QThread::finished, m_job, &QObject::deleteLater);
    // The job lives on the worker thread, so this call is queued and finish() runs on the runner's
    // own thread, where it may use widgets.
    connect(m_job, &ExportJob::finished, this, &ExportRunner::finish);
    m_progress = new QProgressDialog(QStringLiteral("Exporting..."), QStringLiteral("Cancel"), 0, 100, parent);
    m_progress->setWindowTitle(QStringLiteral("Export"));
    m_progress->setMinimumDuration(300);
    // With auto-close or auto-reset the dialog would vanish as soon as the value reached 100; it
    // has to stay until finish() closes it.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    connect(m_progress, &QProgressDialog::canceled, this, &ExportRunner::cancel);
    connect(m_job, &ExportJob::progress, m_progress, [this](qint64 done, qint64 total) {
        // 50 of 200 rows gives 25; a total of 0 shows 0 rather than dividing by it.
        m_progress->setValue(total > 0 ? int(done * 100 / total) : 0);
        m_progress->setLabelText(QStringLiteral("Exporting... %1 of %2 rows").arg(done).arg(total));
    });
}

ExportRunner::~ExportRunner()
{
    // The QThread is a child of this object and must not be destroyed while running. The job is
    // told to stop first, as quit() takes effect only after run() has returned to the event loop.
    if (m_thread->isRunning()) {
        m_job->cancel();
        m_thread->quit();
        m_thread->wait();
    }
}

ExportRunner *ExportRunner::ask(QWidget *parent, ExportTable table)
{
    // Capturing the parameter by reference works because the other overload calls `describe`
    // before it returns, and calls it once.
    return ask(parent, [&table] { return std::move(table); });
}

ExportRunner *ExportRunner::ask(QWidget *parent, const std::function<ExportTable()> &describe)
{
    // The file is asked for before the table is described: the dialog opens at once.
    ExportFormat format = ExportFormat::Csv;
    const QString path = pathChooser()(parent, &format);
    if (path.isEmpty())
        return nullptr;
    auto *runner = new ExportRunner(parent, describe(), format, path);
    // The runner deletes itself after done(), so the returned pointer must not be kept beyond that
    // signal.
    connect(runner, &ExportRunner::done, runner, &QObject::deleteLater);
    runner->start();
    return runner;
}

void ExportRunner::start()
{
    m_thread->start();
}

void ExportRunner::cancel()
{
    // m_job is not reset when the job is deleted, so the running thread is what tells that it
    // still exists.
    if (m_job && m_thread->isRunning())
        m_job->cancel();
}

void ExportRunner::finish(bool written, bool cancelled, qint64 rows)
{
    // The error is read first: once the thread has finished, the job is deleted.
    const QString error = m_job->error();
    m_thread->quit();
    m_thread->wait();
    // Closing a QProgressDialog emits canceled(), which calls cancel(). The thread has ended by
    // now, so that call does nothing.
    m_progress->close();
    m_progress->deleteLater();
    if (written)
        showMessage(BoxKind::Information, m_parent, QStringLiteral("Export"),
                    QStringLiteral("%1 rows were written to %2.").arg(rows).arg(m_path));
    else if (cancelled)
        showMessage(BoxKind::Information, m_parent, QStringLiteral("Export"),
                    QStringLiteral("The export was cancelled; no file was written."));
    else
        showMessage(BoxKind::Warning, m_parent, QStringLiteral("Export"),
                    QStringLiteral("The export failed and no file was written: %1").arg(error));
    emit done(written, cancelled);
}

ExportTable tableFromView(const QTableView *view, const QString &title)
{
    ExportTable table;
    table.title = title;
    const QAbstractItemModel *model = view->model();
    if (!model)
        return table;
    // Headers and cells both go by this list and so stay aligned: with column 1 of three hidden it
    // is {0, 2}.
    QList<int> columns;
    for (int column = 0; column < model->columnCount(); ++column)
        if (!view->isColumnHidden(column))
            columns << column;
    for (int column : columns)
        table.headers << model->headerData(column, Qt::Horizontal).toString();
    // A case list holds a few pages at most: the export reads the whole list again.
    if (const auto *cases = qobject_cast<const cases::CaseListModel *>(model)) {
        // Only the order and the visible columns are handed over; `rows` stays empty.
        table.cases = ExportTable::CaseQuery{cases->listOrder(), columns};
        return table;
    }
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column : columns)
            cells << model->index(row, column).data().toString();
        table.rows << cells;
    }
    return table;
}

void addExportAction(QTableView *view, std::function<ExportTable()> describe)
{
    auto *action = new QAction(QStringLiteral("Export..."), view);
    action->setObjectName(QStringLiteral("actionExport"));
    // `describe` runs at export time, so the table is taken as it stands then and not as it was
    // when the action was added.
    QObject::connect(action, &QAction::triggered, view, [view, describe] {
        ExportRunner::ask(view->window(), describe);
    });
    // This policy makes the view show its own actions as the right-click menu.
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    view->addAction(action);
}

void addExportAction(QTableView *view, const QString &title, const QString &periodText)
{
    addExportAction(view, [view, title, periodText] {
        ExportTable table = tableFromView(view, title);
        table.periodText = periodText;
        return table;
    });
}

} // namespace quillon::reports
