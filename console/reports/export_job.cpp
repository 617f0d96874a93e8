/*
 * Copies a table into a file page by page, with run() joining a RowSource, which supplies rows, to
 * a Sink, which formats them. The source is asked for its total first, which for a case list also
 * opens the snapshot, and then for pages until one comes back empty. The sink gets begin(), a
 * write() for each page with rows, and end() once the rows have run out. The file is committed
 * only after that; a cancel or an error leaves the loop early and the temporary file is dropped.
 */
#include "export_job.h"

#include "database_session.h"

#include "case_controller.h"
#include "case_schema.h"
#include "csv_format.h"
#include "sql_filters.h"
#include "table_layout.h"

#include <QDateTime>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <memory>

namespace quillon::reports {

namespace {

// Every Ticket column in its place, times as the lists show them: written by the server,
// since turning a million times into local QDateTime values and back costs more than the
// rest of the export. An impossible date is empty, as the list shows it.
QString caseColumns()
{
    QStringList columns;
    // The select list keeps the schema's order, so a result column's index is its schema column
    // number. CaseRows::nextPage() relies on this for the shown columns, for the id and for the
    // key that follows at TicketColumnCount.
    for (int c = 0; c < schema::TicketColumnCount; ++c) {
        const QString &name = schema::kTicketColumns.at(c);
        if (c == schema::TicketIssueCreateTime || c == schema::TicketIssueSolvedTime)
            columns << QStringLiteral("if(year(%1) > 0 and month(%1) > 0 and dayofmonth(%1) > 0, "
                                      "date_format(%1, '%Y-%m-%d %H:%i:%s'), null)")
                           .arg(name);
        else
            columns << name;
    }
    return columns.join(QStringLiteral(", "));
}
const QString kCaseColumns = caseColumns();
// The count and every page see the list as it was when the export began: a case that
// changes meanwhile can neither move past the walk nor show twice.
const QString kSnapshot = QStringLiteral("start transaction with consistent snapshot, read only");

// Where rows come from: a report's rows in memory or a case list from the server.
class RowSource
{
public:
    virtual ~RowSource() = default;
    // Must be called before the first nextPage(); nullopt means failure, with the reason in error.
    virtual std::optional<qint64> total() = 0;
    // The next page; empty at the end, nullopt on failure.
    virtual std::optional<QList<QStringList>> nextPage() = 0;
    QString error;
};

// Keeps a reference, so the list must outlive this object; run() passes the job's own
// m_table.rows. With 4500 rows the pages hold 2000, 2000 and 500 rows, and the next one is empty
// because mid() past the end returns nothing.
class MemoryRows : public RowSource
{
public:
    explicit MemoryRows(const QList<QStringList> &rows) : m_rows(rows) {}
    std::optional<qint64> total() override { return m_rows.size(); }
    std::optional<QList<QStringList>> nextPage() override
    {
        const QList<QStringList> page = m_rows.mid(m_at, ExportJob::kPageRows);
        m_at += page.size();
        return page;
    }

private:
    const QList<QStringList> &m_rows;
    qsizetype m_at = 0;
};

// Walks the list in its order by (column, id) keys, as the list itself pages, so no page
// holds more than kPageRows rows in memory.
class CaseRows : public RowSource
{
public:
    // m_keyed reads m_query rather than the moved-from parameter, so m_query must stay declared
    // before it. A list ordered by the id needs no second key, since the id alone fixes the place.
    CaseRows(QSqlDatabase db, ExportTable::CaseQuery query)
        : m_db(std::move(db))
        , m_query(std::move(query))
        , m_keyed(m_query.list.column != schema::TicketId)
    {
    }
    std::optional<qint64> total() override
    {
        QSqlQuery query(m_db);
        QString count = QStringLiteral("select count(*) from ") + m_query.list.table;
        if (!m_query.list.filter.isEmpty())
            count += QStringLiteral(" where (") + m_query.list.filter + QLatin1Char(')');
        // The snapshot has to start before the count, on the same connection that reads the pages,
        // so that both see the same rows. Nothing here ends the transaction; it lasts until the
        // connection closes.
        if (!query.exec(kSnapshot) || !query.exec(count) || !query.next()) {
            error = query.lastError().text();
            return std::nullopt;
        }
        return query.value(0).toLongLong();
    }
    std::optional<QList<QStringList>> nextPage() override
    {
        // The order column's value as text goes last: the key of the page's last row.
        const QString columns = m_keyed ? kCaseColumns + QStringLiteral(", cast(%1 as char)")
                                                             .arg(schema::kTicketColumns.at(m_query.list.column))
                                        : kCaseColumns;
        // The first page is asked for without a key. Later ones pass m_last, so the walk continues
        // behind the last row read and needs no offset.
        const QString statement = cases::caseListPageQuery(
            m_query.list, columns, m_started ? &m_last : nullptr, nullptr, ExportJob::kPageRows,
            [this](const QString &value) { return sqlLiteral(m_db, value); });
        QSqlQuery query(m_db);
        // Rows are read once from first to last, so the result need not support moving backwards.
        query.setForwardOnly(true);
        if (!query.exec(statement)) {
            error = query.lastError().text();
            return std::nullopt;
        }
        QList<QStringList> page;
        while (query.next()) {
            QStringList row;
            row.reserve(m_query.columns.size());
            for (int column : m_query.columns)
                row << cases::caseCellText(query.value(column));
            page << row;
            // Overwritten for each row, so after the loop m_last describes the page's last row.
            // The id is taken even when its column is not among those shown.
            m_last.id = query.value(schema::TicketId).toLongLong();
            if (m_keyed) {
                // The key is the extra column behind the Ticket columns, hence the index
                // TicketColumnCount. Null is noted separately because toString() turns it into an
                // empty string, which is a different place in the order.
                const QVariant key = query.value(schema::TicketColumnCount);
                m_last.null = key.isNull();
                m_last.value = key.toString();
            }
        }
        m_started = true;
        return page;
    }

private:
    QSqlDatabase m_db;
    ExportTable::CaseQuery m_query;
    bool m_keyed;
    bool m_started = false;
    cases::CaseListKey m_last;
};

// The calls come in a fixed order: begin() once, write() for each page that has rows, then end().
// After a cancel or a failure end() is not called, so destroying a sink must work without it.
class Sink
{
public:
    virtual ~Sink() = default;
    virtual void begin(const ExportTable &table) = 0;
    virtual void write(const QList<QStringList> &rows) = 0;
    virtual void end() = 0;
};

// Results of write() are not looked at here: run() passes a QSaveFile, which remembers a failed
// write and then refuses to commit.
class CsvSink : public Sink
{
public:
    CsvSink(QIODevice *device, bool bom) : m_device(device), m_bom(bom) {}
    void begin(const ExportTable &table) override
    {
        if (m_bom)
            m_device->write(kUtf8Bom);
        m_device->write(csvRecord(table.headers));
    }
    void write(const QList<QStringList> &rows) override
    {
        // A whole page is gathered first, so the device gets one write per page instead of one per
        // row.
        QByteArray chunk;
        for (const QStringList &row : rows)
            chunk += csvRecord(row);
        m_device->write(chunk);
    }
    void end() override {}

private:
    QIODevice *m_device;
    bool m_bom;
};

// A4 landscape pages: a heading with the title, period and time made, then the charts,
// then the table with its header repeated on every page, and the page number at the foot.
// Columns take the width their content needs, judged by the first page of rows (the
// only rows the job holds): short values stay whole, long texts wrap over a few lines.
class PdfSink : public Sink
{
public:
    // Lines of one cell at most; the file's CSV form holds the rest of a long text.
    static constexpr int kMostCellLines = 10;
    // Both sides of a cell together: text starts half of it from the left edge and gets the column
    // width less all of it. Wrapping and drawing must use the same figure, or lines would not fit.
    static constexpr int kPadding = 6;

    explicit PdfSink(QIODevice *device) : m_writer(device)
    {
        // Page size, margins and resolution are set before begin() starts the painter, whose
        // viewport then gives the drawing area. At 96 units per inch it is about 1047 wide and 718
        // high.
        m_writer.setPageSize(QPageSize(QPageSize::A4));
        m_writer.setPageOrientation(QPageLayout::Landscape);
        m_writer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        m_writer.setResolution(96);
        m_writer.setCreator(QStringLiteral("Quillon"));
    }
    void begin(const ExportTable &table) override
    {
        m_headers = table.headers;
        m_writer.setTitle(table.title);
        m_painter.begin(&m_writer);
        m_page = m_painter.viewport();
        m_cellFont = m_painter.font();
        m_cellFont.setPointSizeF(7);
        m_headingFont = m_cellFont;
        m_headingFont.setBold(true);
        // Measured against the writer, not the screen, so that line heights match the PDF's
        // resolution.
        m_lineHeight = QFontMetrics(m_cellFont, &m_writer).lineSpacing();
        m_heading = table.title;
        if (!table.periodText.isEmpty())
            m_heading += QStringLiteral(" \u2014 ") + table.periodText;
        m_made = QStringLiteral("Made %1").arg(QDateTime::currentDateTime().toString(schema::kDateTimeFormat));
        startPage();
        for (const QImage &chart : table.charts) {
            // A chart fills the width or half the page height, whichever it reaches first. On a
            // page of 1000 by 700 units, a chart of 1000 by 500 becomes 700 by 350.
            const QSize size = chart.size().scaled(m_page.width(), m_page.height() / 2, Qt::KeepAspectRatio);
            if (m_y + size.height() > bottom())
                newPage();
            m_painter.drawImage(QRect(QPoint(0, m_y), size), chart);
            m_y += size.height() + m_lineHeight;
        }
    }
    void write(const QList<QStringList> &rows) override
    {
        // Empty widths mean that the table has not been started. The first page of rows sets the
        // columns for the whole file, and later pages keep them.
        if (m_widths.isEmpty())
            layOut(rows);
        for (const QStringList &row : rows) {
            const QList<QStringList> cells = wrapRow(row, m_cellFont);
            // A row is never split: when it would cross the bottom it moves to a new page as a
            // whole, below a repeated header.
            if (m_y + rowHeight(cells) > bottom()) {
                newPage();
                drawRow(m_headerCells, true);
            }
            drawRow(cells, false);
        }
    }
    void end() override
    {
        // Without any rows write() never ran, so the header is drawn here and the file still shows
        // the table's columns. The last page also needs its footer here, since newPage() only
        // completes the pages before it.
        if (m_widths.isEmpty())
            layOut({});
        footer();
        m_painter.end();
    }

private:
    // Two lines stay free at the foot: the page number takes the last and the other separates it
    // from the table.
    int bottom() const { return m_page.height() - 2 * m_lineHeight; }
    void layOut(const QList<QStringList> &sample)
    {
        QList<ColumnNeed> needs;
        // At least one column is measured even when there are no headers; value() then supplies an
        // empty heading.
        for (int i = 0; i < std::max<int>(1, int(m_headers.size())); ++i)
            needs << measureColumn(m_headers.value(i), sample, i, m_cellFont, m_headingFont, &m_writer, kPadding);
        m_widths = fitColumnWidths(needs, m_page.width());
        m_headerCells = wrapRow(m_headers, m_headingFont);
        // Asks for one more line than the header needs, so that a header does not end up at the
        // foot of a page with no room for a row below it.
        if (m_y + rowHeight(m_headerCells) + m_lineHeight > bottom())
            newPage();
        drawRow(m_headerCells, true);
    }
    // Gives one entry per column whatever the row's length: missing cells become empty and surplus
    // ones are dropped. drawRow() indexes by column and depends on this.
    QList<QStringList> wrapRow(const QStringList &row, const QFont &font) const
    {
        QList<QStringList> cells;
        for (qsizetype i = 0; i < m_widths.size(); ++i)
            cells << wrapCell(row.value(i), font, &m_writer, m_widths.at(i) - kPadding, kMostCellLines);
        return cells;
    }
    // The tallest cell decides, with one line as the minimum. Three lines at a line height of 12
    // make 3 * 12 + 3 = 39.
    int rowHeight(const QList<QStringList> &cells) const
    {
        qsizetype lines = 1;
        for (const QStringList &cell : cells)
            lines = std::max(lines, cell.size());
        return int(lines) * m_lineHeight + kPadding / 2;
    }
    // Expects an active painter on a fresh page. It leaves m_y two heading heights down, so a
    // blank strip separates the heading from what follows.
    void startPage()
    {
        ++m_number;
        m_y = 0;
        QFont bold = m_painter.font();
        bold.setBold(true);
        m_painter.save();
        m_painter.setFont(bold);
        const int height = QFontMetrics(bold, &m_writer).lineSpacing() + 4;
        m_painter.drawText(QRect(0, m_y, m_page.width(), height), Qt::AlignLeft | Qt::AlignVCenter, m_heading);
        m_painter.restore();
        m_painter.drawText(QRect(0, m_y, m_page.width(), height), Qt::AlignRight | Qt::AlignVCenter, m_made);
        m_y += 2 * height;
    }
    void footer()
    {
        m_painter.drawText(QRect(0, m_page.height() - m_lineHeight, m_page.width(), m_lineHeight), Qt::AlignCenter,
                           QStringLiteral("Page %1").arg(m_number));
    }
    // The footer comes first, because after m_writer.newPage() drawing lands on the next page and
    // startPage() has already raised the number.
    void newPage()
    {
        footer();
        m_writer.newPage();
        startPage();
    }
    // Draws at m_y and moves it below the row. It does not check the space, so callers compare
    // rowHeight() with bottom() beforehand.
    void drawRow(const QList<QStringList> &cells, bool header)
    {
        const int height = rowHeight(cells);
        m_painter.save();
        m_painter.setFont(header ? m_headingFont : m_cellFont);
        if (header)
            m_painter.fillRect(QRect(0, m_y, m_page.width(), height), QColor(0xe8, 0xe8, 0xe8));
        int x = 0;
        for (qsizetype i = 0; i < m_widths.size(); ++i) {
            const QStringList &lines = cells.at(i);
            for (qsizetype line = 0; line < lines.size(); ++line)
                m_painter.drawText(QRect(x + kPadding / 2, m_y + int(line) * m_lineHeight, m_widths.at(i) - kPadding,
                                         m_lineHeight),
                                   Qt::AlignLeft | Qt::AlignVCenter, lines.at(line));
            x += m_widths.at(i);
        }
        // The grey pen is set after the text so that it colours just the rule under the row;
        // restore() then puts pen and font back.
        m_painter.setPen(QColor(0xc0, 0xc0, 0xc0));
        m_painter.drawLine(0, m_y + height, m_page.width(), m_y + height);
        m_painter.restore();
        m_y += height;
    }

    // Declared before the painter so that it is destroyed after it: when end() was not called, the
    // painter is still active on this writer.
    QPdfWriter m_writer;
    QPainter m_painter;
    QRect m_page;
    QFont m_cellFont, m_headingFont;
    QStringList m_headers;
    QList<int> m_widths;
    QList<QStringList> m_headerCells;
    QString m_heading, m_made;
    int m_lineHeight = 16, m_y = 0, m_number = 0;
};

} // namespace

ExportJob::ExportJob(ExportTable table, ExportFormat format, QString path, QString connectionName)
    : m_table(std::move(table))
    , m_format(format)
    , m_path(std::move(path))
    , m_connectionName(std::move(connectionName))
{
}

void ExportJob::run()
{
    // Named after the thread, so jobs running at the same time on different threads do not share a
    // connection.
    const QString ownName = QStringLiteral("quillon-export-%1").arg(quintptr(QThread::currentThreadId()));
    qint64 written = 0;
    bool ok = false;
    {
        // This block ends before removeDatabase() below, because a connection must have no
        // QSqlDatabase copies left when it is removed; both db and the CaseRows source hold one.
        QSqlDatabase db;
        std::unique_ptr<RowSource> source;
        if (m_table.cases) {
            // If the session does not open, source stays null, total becomes nullopt and the file
            // is never opened.
            if (openWorkerSession(&db, m_connectionName, ownName, &m_error))
                source = std::make_unique<CaseRows>(db, *m_table.cases);
        } else {
            source = std::make_unique<MemoryRows>(m_table.rows);
        }

        // Declared before the sink, which writes to it and so has to be destroyed first.
        QSaveFile file(m_path);
        std::unique_ptr<Sink> sink;
        const auto total = source ? source->total() : std::nullopt;
        if (source && !total)
            m_error = source->error;
        if (total && !file.open(QIODevice::WriteOnly))
            m_error = file.errorString();
        if (total && file.isOpen()) {
            if (m_format == ExportFormat::Pdf)
                sink = std::make_unique<PdfSink>(&file);
            else
                sink = std::make_unique<CsvSink>(&file, m_format == ExportFormat::CsvWithBom);
            sink->begin(m_table);
            emit progress(0, *total);
            // Cancelling is noticed between pages, so a page already being read is still written.
            // A cancel that arrives after the last rows, but before the empty page is asked for,
            // still discards the file.
            while (!m_cancelled) {
                const auto page = source->nextPage();
                if (!page) {
                    m_error = source->error;
                    break;
                }
                if (page->isEmpty()) {
                    // The sink is finished and destroyed before the commit, so that the PDF writer
                    // has put its last bytes into the file before it takes its final name.
                    sink->end();
                    sink.reset();
                    ok = file.commit();
                    if (!ok)
                        m_error = file.errorString();
                    break;
                }
                sink->write(*page);
                written += page->size();
                // The total is raised to the rows written if these exceed the count, so done never
                // passes total.
                emit progress(written, std::max(written, *total));
            }
        }
        // The sink goes first here too, since closing an unfinished PDF can still write to the
        // file.
        if (!ok) {
            sink.reset();
            file.cancelWriting();
        }
    }
    // Reports held in memory never opened a connection, hence the check.
    if (QSqlDatabase::contains(ownName))
        QSqlDatabase::removeDatabase(ownName);
    // A cancel that comes too late to stop the commit is reported as written, not cancelled. Any
    // other end after a cancel counts as cancelled, with 0 rows.
    emit finished(ok, m_cancelled && !ok, ok ? written : 0);
}

} // namespace quillon::reports
