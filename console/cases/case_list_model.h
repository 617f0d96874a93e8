#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>

class QSqlQuery;

#include <array>
#include <functional>
#include <vector>

namespace quillon::cases {

// What a case list shows and in which order: enough to read it again elsewhere (an
// export on its own connection) page by page, in the order the view shows.
struct CaseListOrder {
    QString table;
    QString filter;      // literals only (see case_filters.h); empty for every row
    int column = 0;      // the column read in order, then id; the Ticket id when the filter pins the shown one
    Qt::SortOrder order = Qt::AscendingOrder;
};

// Where a page ends in a list's order: the order column's value (as the server writes it
// as text) and the id of its last row.
struct CaseListKey {
    QString value;
    bool null = false;
    qint64 id = 0;
};

// One keyset page of `list`: the rows after `after` (null: from the top) and up to
// `upTo` (null: no bound), at most `limit`, selecting `columns`. `literal` writes a key
// value as the driver quotes it.
QString caseListPageQuery(const CaseListOrder &list, const QString &columns, const CaseListKey *after,
                          const CaseListKey *upTo, int limit, const std::function<QString(const QString &)> &literal);

// A Ticket list that reads its rows a page at a time as the view scrolls, in the order
// of one column and then id, both on the server. Rows are kept compact and only a few
// pages of them at once: a page far from the view is dropped and read again by its
// bounds when the user scrolls back. The MySQL driver keeps a whole result in client
// memory, so a plain select of a million cases would pull every row before the first
// screen shows.
class CaseListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kPageSize = 256;
    // Pages whose rows are held at once; every other page keeps only its bounds.
    static constexpr int kCachedPages = 8;

    // The connection is looked up by name at each use, so a model outlives a reconnect.
    explicit CaseListModel(QObject *parent = nullptr,
                           QString connectionName = QLatin1String(QSqlDatabase::defaultConnection));

    void setTable(const QString &table) { m_table = table; }
    QString tableName() const { return m_table; }
    // A WHERE clause made of literals (see case_filters.h); empty for every row.
    void setFilter(const QString &filter) { m_filter = filter; }
    QString filter() const { return m_filter; }
    // Columns the filter holds at one value: a sort by one of them reads in id order
    // instead, the same rows in the same order, which the server need not sort.
    void setPinnedColumns(const QList<int> &columns) { m_pinned = columns; }
    QSqlDatabase database() const { return QSqlDatabase::database(m_connection, false); }
    QSqlError lastError() const { return m_lastError; }

    // Columns the server can order by through an index: id, creation time, status, engineer.
    static bool isSortable(int column);
    // Narrows the header sorts to `columns` (of the above), for a filter only some indexes serve.
    void setSortableColumns(const QList<int> &columns) { m_sortable = columns; }
    bool sorts(int column) const { return isSortable(column) && (m_sortable.isEmpty() || m_sortable.contains(column)); }
    // The order the next select() reads in: `column`, then id, both in `order`.
    void setOrder(int column, Qt::SortOrder order);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    // The list as the next page read sees it: filter, order column and direction.
    CaseListOrder listOrder() const;
    // Reads the list again from the top in the new order; other columns are ignored.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Reads the first page under the filter; later pages come through fetchMore.
    bool select();
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // An edit in place stays in this model until the list is built again; nothing is submitted.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;

    // The row's thirteen columns by name; empty past the end or when its page cannot be read.
    QSqlRecord record(int row) const;

    // Reads the row's case again from the server; false (row unchanged) when that fails.
    bool refreshRow(int row);

    // Pages read so far, and the statement that first read page `page`.
    int pageCount() const { return int(m_pages.size()); }
    QString pageStatement(int page) const;
    // Pages whose rows are held now.
    int cachedPages() const { return int(m_cached.size()); }

private:
    // One case in two allocations: the ten text cells one after another in one UTF-8
    // buffer, the id and the two times as numbers.
    struct Row {
        qint64 id = 0;
        std::array<qint64, 2> times{};   // creation and solved time: Julian day * ms per day + ms of day
        std::array<quint32, 10> ends{};  // end of each text cell in `text`
        quint16 nulls = 0;               // one bit per column
        QByteArray text;
    };
    using Key = CaseListKey;
    struct Page {
        Key last;           // the page holds the rows after the previous page's last, up to this
        int shown = 0;      // rows the view knows of
        QList<Row> rows;    // empty unless `cached`
        bool cached = false;
        quint64 used = 0;   // when the view last read from it
        qint64 failedAt = -1;
    };
    static Row pack(const QSqlQuery &query);
    static QVariant cell(const Row &row, int column);
    int orderColumn() const;
    Key keyOf(const Row &row) const;
    QString literal(const QString &value) const;
    QString pageQuery(const Key *after, const Key *upTo, int limit) const;
    bool run(const QString &statement, QList<Row> *rows) const;
    bool fetchPage();
    const Row *rowAt(int row) const;
    bool loadPage(int page) const;
    void cache(int page, QList<Row> rows) const;
    void drop(int page) const;
    void scheduleSettle() const;
    int pageOfRow(int row) const;
    void updateStarts();
    void settleCounts();

    QString m_connection;
    QString m_table;
    QString m_filter;
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QList<int> m_sortable;
    QList<int> m_pinned;
    QHash<int, QVariant> m_headers;
    mutable QSqlError m_lastError;
    mutable std::vector<Page> m_pages;
    std::vector<int> m_starts;  // first row of each page
    mutable QList<int> m_cached;
    mutable QHash<qint64, int> m_pageOfCase;  // cached cases by id
    mutable quint64 m_clock = 0;
    mutable bool m_settlePending = false;
    QElapsedTimer m_age;
    int m_rowCount = 0;
    mutable bool m_more = false;
    QHash<qint64, QHash<int, QVariant>> m_edits;  // by case id, then column
};

} // namespace quillon::cases
