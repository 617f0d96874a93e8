#pragma once

#include "case_list_model.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

// One table written to a CSV or PDF file on a worker thread: rows are read page by
// page (a case list from the server on the job's own connection, in the list's order,
// in one snapshot), written to a temporary file, and the file takes its name only when
// every row is in.
namespace quillon::reports {

enum class ExportFormat { Csv, CsvWithBom, Pdf };

struct ExportTable {
    QString title;
    QString periodText;            // empty for lists
    QStringList headers;
    QList<QStringList> rows;       // a report's rows, or nothing when `cases` is set
    // A case list: its table, filter and order as the view shows them, and the Ticket columns shown.
    struct CaseQuery {
        cases::CaseListOrder list;
        QList<int> columns;
    };
    std::optional<CaseQuery> cases;
    QList<QImage> charts;          // drawn on the PDF's first pages
};

class ExportJob : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPageRows = 2000;

    // `connectionName` is the connection the job copies for its own; it is never used directly.
    ExportJob(ExportTable table, ExportFormat format, QString path, QString connectionName);

    // Safe from any thread; the job stops at its next page and leaves no file.
    void cancel() { m_cancelled = true; }
    QString error() const { return m_error; }

public slots:
    void run();

signals:
    void progress(qint64 done, qint64 total);
    // Rows written; cancelled and failed jobs wrote nothing.
    void finished(bool written, bool cancelled, qint64 rows);

private:
    ExportTable m_table;
    ExportFormat m_format;
    QString m_path;
    QString m_connectionName;
    std::atomic<bool> m_cancelled{false};
    QString m_error;
};

} // namespace quillon::reports
