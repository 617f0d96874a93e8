#include "export_job.h"

#include "database_session.h"

#include "case_controller.h"
#include "case_schema.h"
#include "csv_format.h"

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

const QString kCaseCount = QStringLiteral("select count(*) from Ticket");

// Every Ticket column in its place, times as the lists show them: written by the server,
// since turning a million times into local QDateTime values and back costs more than the
// rest of the export. An impossible date is empty, as the list shows it.
QString casePage()
{
    QStringList columns;
    for (int c = 0; c < schema::TicketColumnCount; ++c) {
        const QString &name = schema::kTicketColumns.at(c);
        if (c == schema::TicketIssueCreateTime || c == schema::TicketIssueSolvedTime)
            columns << QStringLiteral("if(year(%1) > 0 and month(%1) > 0 and dayofmonth(%1) > 0, "
                                      "date_format(%1, '%Y-%m-%d %H:%i:%s'), null)")
                           .arg(name);
        else
            columns << name;
    }
    return QStringLiteral("select ") + columns.join(QStringLiteral(", "))
        + QStringLiteral(" from Ticket where id > :last");
}
const QString kCasePage = casePage();
const QString kCaseOrder = QStringLiteral(" order by id limit %1");

// Where rows come from: a report's rows in memory or a case list from the server.
class RowSource
{
public:
    virtual ~RowSource() = default;
    virtual std::optional<qint64> total() = 0;
    // The next page; empty at the end, nullopt on failure.
    virtual std::optional<QList<QStringList>> nextPage() = 0;
    QString error;
};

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

// Walks the list by id so no page holds more than kPageRows rows in memory.
class CaseRows : public RowSource
{
public:
    CaseRows(QSqlDatabase db, ExportTable::CaseQuery query) : m_db(std::move(db)), m_query(std::move(query)) {}
    std::optional<qint64> total() override
    {
        QSqlQuery query(m_db);
        if (!query.exec(kCaseCount + where(QStringLiteral(" where "))) || !query.next()) {
            error = query.lastError().text();
            return std::nullopt;
        }
        return query.value(0).toLongLong();
    }
    std::optional<QList<QStringList>> nextPage() override
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(kCasePage + where(QStringLiteral(" and ")) + kCaseOrder.arg(ExportJob::kPageRows))) {
            error = query.lastError().text();
            return std::nullopt;
        }
        query.bindValue(QStringLiteral(":last"), m_last);
        if (!query.exec()) {
            error = query.lastError().text();
            return std::nullopt;
        }
        QList<QStringList> page;
        while (query.next()) {
            QStringList row;
            for (int column : m_query.columns)
                row << cases::caseCellText(query.value(column));
            page << row;
            m_last = query.value(schema::TicketId).toLongLong();
        }
        return page;
    }

private:
    QString where(const QString &joiner) const
    {
        return m_query.filter.isEmpty() ? QString() : joiner + QLatin1Char('(') + m_query.filter + QLatin1Char(')');
    }
    QSqlDatabase m_db;
    ExportTable::CaseQuery m_query;
    qlonglong m_last = 0;
};

class Sink
{
public:
    virtual ~Sink() = default;
    virtual void begin(const ExportTable &table) = 0;
    virtual void write(const QList<QStringList> &rows) = 0;
    virtual void end() = 0;
};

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

// A4 pages: a heading with the title, period and time made, then the charts, then the
// table with its header repeated on every page, and the page number at the foot.
class PdfSink : public Sink
{
public:
    explicit PdfSink(QIODevice *device) : m_writer(device)
    {
        m_writer.setPageSize(QPageSize(QPageSize::A4));
        m_writer.setPageOrientation(QPageLayout::Landscape);
        m_writer.setResolution(96);
        m_writer.setCreator(QStringLiteral("Quillon"));
    }
    void begin(const ExportTable &table) override
    {
        m_headers = table.headers;
        m_writer.setTitle(table.title);
        m_painter.begin(&m_writer);
        m_page = m_painter.viewport();
        m_lineHeight = m_painter.fontMetrics().height() + 4;
        m_heading = table.title;
        if (!table.periodText.isEmpty())
            m_heading += QStringLiteral(" \u2014 ") + table.periodText;
        m_made = QStringLiteral("Made %1").arg(QDateTime::currentDateTime().toString(schema::kDateTimeFormat));
        startPage();
        for (const QImage &chart : table.charts) {
            const QSize size = chart.size().scaled(m_page.width(), m_page.height() / 2, Qt::KeepAspectRatio);
            if (m_y + size.height() > bottom())
                newPage();
            m_painter.drawImage(QRect(QPoint(0, m_y), size), chart);
            m_y += size.height() + m_lineHeight;
        }
        if (m_y + 2 * m_lineHeight > bottom())
            newPage();
        drawRow(m_headers, true);
    }
    void write(const QList<QStringList> &rows) override
    {
        for (const QStringList &row : rows) {
            if (m_y + m_lineHeight > bottom()) {
                newPage();
                drawRow(m_headers, true);
            }
            drawRow(row, false);
        }
    }
    void end() override
    {
        footer();
        m_painter.end();
    }

private:
    int bottom() const { return m_page.height() - 2 * m_lineHeight; }
    void startPage()
    {
        ++m_number;
        m_y = 0;
        QFont bold = m_painter.font();
        bold.setBold(true);
        m_painter.save();
        m_painter.setFont(bold);
        m_painter.drawText(QRect(0, m_y, m_page.width(), m_lineHeight), Qt::AlignLeft | Qt::AlignVCenter, m_heading);
        m_painter.restore();
        m_painter.drawText(QRect(0, m_y, m_page.width(), m_lineHeight), Qt::AlignRight | Qt::AlignVCenter, m_made);
        m_y += 2 * m_lineHeight;
    }
    void footer()
    {
        m_painter.drawText(QRect(0, m_page.height() - m_lineHeight, m_page.width(), m_lineHeight), Qt::AlignCenter,
                           QStringLiteral("Page %1").arg(m_number));
    }
    void newPage()
    {
        footer();
        m_writer.newPage();
        startPage();
    }
    void drawRow(const QStringList &cells, bool header)
    {
        const int columns = std::max<int>(1, int(m_headers.size()));
        const int width = m_page.width() / columns;
        m_painter.save();
        if (header) {
            QFont bold = m_painter.font();
            bold.setBold(true);
            m_painter.setFont(bold);
            m_painter.fillRect(QRect(0, m_y, m_page.width(), m_lineHeight), QColor(0xe8, 0xe8, 0xe8));
        }
        for (int i = 0; i < columns && i < cells.size(); ++i) {
            // One line per cell: a long description is cut, not spread over the page.
            QString text = cells.at(i);
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            text = m_painter.fontMetrics().elidedText(text, Qt::ElideRight, width - 6);
            m_painter.drawText(QRect(i * width + 3, m_y, width - 6, m_lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                               text);
        }
        m_painter.setPen(QColor(0xc0, 0xc0, 0xc0));
        m_painter.drawLine(0, m_y + m_lineHeight, m_page.width(), m_y + m_lineHeight);
        m_painter.restore();
        m_y += m_lineHeight;
    }

    QPdfWriter m_writer;
    QPainter m_painter;
    QRect m_page;
    QStringList m_headers;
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
    const QString ownName = QStringLiteral("quillon-export-%1").arg(quintptr(QThread::currentThreadId()));
    qint64 written = 0;
    bool ok = false;
    {
        QSqlDatabase db;
        std::unique_ptr<RowSource> source;
        if (m_table.cases) {
            if (openWorkerSession(&db, m_connectionName, ownName, &m_error))
                source = std::make_unique<CaseRows>(db, *m_table.cases);
        } else {
            source = std::make_unique<MemoryRows>(m_table.rows);
        }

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
            while (!m_cancelled) {
                const auto page = source->nextPage();
                if (!page) {
                    m_error = source->error;
                    break;
                }
                if (page->isEmpty()) {
                    sink->end();
                    sink.reset();
                    ok = file.commit();
                    if (!ok)
                        m_error = file.errorString();
                    break;
                }
                sink->write(*page);
                written += page->size();
                emit progress(written, std::max(written, *total));
            }
        }
        if (!ok) {
            sink.reset();
            file.cancelWriting();
        }
    }
    if (QSqlDatabase::contains(ownName))
        QSqlDatabase::removeDatabase(ownName);
    emit finished(ok, m_cancelled && !ok, ok ? written : 0);
}

} // namespace quillon::reports
