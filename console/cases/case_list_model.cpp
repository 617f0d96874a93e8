#include "case_list_model.h"

#include "case_schema.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

namespace quillon::cases {

namespace {
const QString kColumns = schema::kTicketColumns.join(QStringLiteral(", "));
} // namespace

CaseListModel::CaseListModel(QObject *parent, const QSqlDatabase &db)
    : QSqlTableModel(parent, db)
{
}

bool CaseListModel::select()
{
    beginResetModel();
    m_rows.clear();
    m_last = QSqlRecord();
    m_more = false;
    endResetModel();
    return fetchPage();
}

QString CaseListModel::pageStatement(const QSqlRecord *last) const
{
    // Keyset paging: each page costs the same however far the user scrolls.
    QString sql = QStringLiteral("select ") + kColumns + QStringLiteral(" from ") + tableName();
    QStringList conditions;
    if (!filter().isEmpty())
        conditions << QLatin1Char('(') + filter() + QLatin1Char(')');
    const bool byCreation = m_pageKey == PageKey::CreateTime;
    if (last && !last->isEmpty()) {
        const QString id = QString::number(last->value(schema::TicketId).toLongLong());
        if (byCreation) {
            // Our own formatted date-time and integer, never outside text.
            const QString created = QLatin1Char('\'')
                + last->value(schema::TicketIssueCreateTime).toDateTime().toString(schema::kDateTimeFormat)
                + QLatin1Char('\'');
            conditions << QStringLiteral("(issueCreateTime > %1 or (issueCreateTime = %1 and id > %2))").arg(created, id);
        } else {
            conditions << QStringLiteral("id > ") + id;
        }
    }
    if (!conditions.isEmpty())
        sql += QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
    sql += byCreation ? QStringLiteral(" order by issueCreateTime, id limit ") : QStringLiteral(" order by id limit ");
    return sql + QString::number(kPageSize);
}

bool CaseListModel::fetchPage()
{
    QSqlQuery query(database());
    if (!query.exec(pageStatement(&m_last))) {
        setLastError(query.lastError());
        m_more = false;
        return false;
    }
    QList<QSqlRecord> page;
    while (query.next())
        page.append(query.record());
    m_more = page.size() == kPageSize;
    if (page.isEmpty())
        return true;
    m_last = page.constLast();
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + page.size() - 1));
    m_rows.append(page);
    endInsertRows();
    return true;
}

int CaseListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CaseListModel::columnCount(const QModelIndex &parent) const
{
    // Fixed, so an unreachable server still leaves the thirteen header labels.
    return parent.isValid() ? 0 : schema::TicketColumnCount;
}

QVariant CaseListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= schema::TicketColumnCount)
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const QVariant value = m_rows.at(index.row()).value(index.column());
    if (role == Qt::DisplayRole && value.typeId() == QMetaType::QDateTime && !value.isNull())
        return value.toDateTime().toString(schema::kDateTimeFormat);
    return value;
}

bool CaseListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_rows.size()
        || index.column() >= schema::TicketColumnCount)
        return false;
    m_rows[index.row()].setValue(index.column(), value);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

bool CaseListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_more;
}

void CaseListModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        fetchPage();
}

QSqlRecord CaseListModel::record(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : QSqlRecord();
}

bool CaseListModel::refreshRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("select ") + kColumns + QStringLiteral(" from ") + tableName()
                  + QStringLiteral(" where id = :id"));
    query.bindValue(QStringLiteral(":id"), m_rows.at(row).value(schema::TicketId));
    if (!query.exec() || !query.next())
        return false;
    m_rows[row] = query.record();
    emit dataChanged(index(row, 0), index(row, schema::TicketColumnCount - 1));
    return true;
}

} // namespace quillon::cases
