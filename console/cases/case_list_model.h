#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlRecord>
#include <QSqlTableModel>

namespace quillon::cases {

// A Ticket list that reads its rows a page at a time as the view scrolls. The MySQL
// driver keeps a whole result in client memory, so a plain select() of a million
// cases would pull every row before the first screen shows.
class CaseListModel : public QSqlTableModel
{
    Q_OBJECT

public:
    static constexpr int kPageSize = 256;

    // The key pages walk along. A creation-time range (the search) pages on the
    // creation time so the server reads only the range through its index.
    enum class PageKey { Id, CreateTime };

    explicit CaseListModel(QObject *parent = nullptr, const QSqlDatabase &db = QSqlDatabase());

    void setPageKey(PageKey key) { m_pageKey = key; }

    // Reads the first page under the filter; later pages come through fetchMore.
    bool select() override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // An edit in place stays in this model until the list is built again; nothing is submitted.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;

    // Hides QSqlTableModel::record(int), which would read the base model's (unused) query:
    // read rows through this type.
    QSqlRecord record(int row) const;
    QSqlRecord record() const { return QSqlTableModel::record(); }

    // The statement that reads the page after `last` (the first page when null).
    QString pageStatement(const QSqlRecord *last) const;

    // Reads the row's case again from the server; false (row unchanged) when that fails.
    bool refreshRow(int row);

private:
    bool fetchPage();

    QList<QSqlRecord> m_rows;
    PageKey m_pageKey = PageKey::Id;
    QSqlRecord m_last; // the last row read; empty before the first page
    bool m_more = false;
};

} // namespace quillon::cases
