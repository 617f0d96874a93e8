#include "case_list_model.h"

#include "case_schema.h"
#include "sql_filters.h"

#include <QDateTime>
#include <QMetaObject>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

namespace quillon::cases {

namespace {

const QString kColumns = schema::kTicketColumns.join(QStringLiteral(", "));
constexpr qint64 kMsPerDay = 24 * 60 * 60 * 1000;
// Marks a date-time the server holds but Qt cannot represent (a zero date).
constexpr qint64 kInvalidTime = std::numeric_limits<qint64>::min();
// A page read again takes the rows that moved into its bounds meanwhile, up to this many;
// the rest move on to the next page.
constexpr int kMostRowsPerPage = 4 * CaseListModel::kPageSize;
// A page that could not be read again is not tried on every paint.
constexpr qint64 kRetryMs = 1000;

// Slot of a column in Row::times, or -1.
int timeSlot(int column)
{
    return column == schema::TicketIssueCreateTime ? 0 : column == schema::TicketIssueSolvedTime ? 1 : -1;
}

// Slot of a column in Row::ends, or -1: every column but the id and the two times.
int textSlot(int column)
{
    if (column == schema::TicketId || timeSlot(column) >= 0)
        return -1;
    return column - 1 - (column > schema::TicketIssueCreateTime ? 1 : 0) - (column > schema::TicketIssueSolvedTime ? 1 : 0);
}

QMetaType columnType(int column)
{
    if (column == schema::TicketId)
        return QMetaType(QMetaType::LongLong);
    return QMetaType(timeSlot(column) >= 0 ? QMetaType::QDateTime : QMetaType::QString);
}

// A bound text value is never a null QString: the driver would send NULL instead of ''.
QString nonNull(const QString &text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

const QSqlRecord &recordTemplate()
{
    static const QSqlRecord record = [] {
        QSqlRecord r;
        for (int column = 0; column < schema::TicketColumnCount; ++column)
            r.append(QSqlField(schema::kTicketColumns.at(column), columnType(column)));
        return r;
    }();
    return record;
}

} // namespace

CaseListModel::CaseListModel(QObject *parent, QString connectionName)
    : QAbstractTableModel(parent)
    , m_connection(std::move(connectionName))
{
    m_age.start();
}

bool CaseListModel::isSortable(int column)
{
    return column == schema::TicketId || column == schema::TicketIssueCreateTime
           || column == schema::TicketIssueStatus || column == schema::TicketItEngineer;
}

void CaseListModel::setOrder(int column, Qt::SortOrder order)
{
    if (!isSortable(column))
        return;
    m_sortColumn = column;
    m_sortOrder = order;
}

void CaseListModel::sort(int column, Qt::SortOrder order)
{
    if (!sorts(column))
        return;
    setOrder(column, order);
    select();
}

bool CaseListModel::select()
{
    beginResetModel();
    m_pages.clear();
    m_starts.clear();
    m_cached.clear();
    m_pageOfCase.clear();
    m_edits.clear();
    m_rowCount = 0;
    m_more = false;
    endResetModel();
    return fetchPage();
}

CaseListModel::Row CaseListModel::pack(const QSqlQuery &query)
{
    Row row;
    for (int column = 0; column < schema::TicketColumnCount; ++column) {
        const QVariant value = query.value(column);
        const int text = textSlot(column);
        if (value.isNull()) {
            row.nulls |= quint16(1u << column);
        } else if (column == schema::TicketId) {
            row.id = value.toLongLong();
        } else if (const int time = timeSlot(column); time >= 0) {
            const QDateTime moment = value.toDateTime();
            row.times[time] = moment.isValid()
                                  ? moment.date().toJulianDay() * kMsPerDay + moment.time().msecsSinceStartOfDay()
                                  : kInvalidTime;
        } else {
            row.text += value.toString().toUtf8();
        }
        if (text >= 0)
            row.ends[text] = quint32(row.text.size());
    }
    return row;
}

QVariant CaseListModel::cell(const Row &row, int column)
{
    if (row.nulls & (1u << column))
        return QVariant(columnType(column));
    if (column == schema::TicketId)
        return row.id;
    if (const int time = timeSlot(column); time >= 0) {
        const qint64 stamp = row.times[time];
        if (stamp == kInvalidTime)
            return QDateTime();
        return QDateTime(QDate::fromJulianDay(stamp / kMsPerDay), QTime::fromMSecsSinceStartOfDay(int(stamp % kMsPerDay)));
    }
    const int text = textSlot(column);
    const quint32 begin = text > 0 ? row.ends[text - 1] : 0;
    return nonNull(QString::fromUtf8(row.text.constData() + begin, qsizetype(row.ends[text] - begin)));
}

int CaseListModel::orderColumn() const
{
    return m_pinned.contains(m_sortColumn) ? int(schema::TicketId) : m_sortColumn;
}

CaseListModel::Key CaseListModel::keyOf(const Row &row) const
{
    Key key;
    key.id = row.id;
    const int column = orderColumn();
    if (column == schema::TicketId)
        return key;
    const QVariant value = cell(row, column);
    key.null = value.isNull();
    if (key.null)
        return key;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime moment = value.toDateTime();
        key.value = moment.isValid() ? moment.toString(schema::kDateTimeFormat) : QStringLiteral("0000-00-00 00:00:00");
    } else {
        key.value = nonNull(value.toString());
    }
    return key;
}

QString CaseListModel::literal(const QString &value) const
{
    QSqlField field{QString(), QMetaType(QMetaType::QString)};
    field.setValue(nonNull(value));
    const QSqlDriver *driver = database().driver();
    return driver ? driver->formatValue(field) : sqlLiteral(value);
}

CaseListOrder CaseListModel::listOrder() const
{
    return {m_table, m_filter, orderColumn(), m_sortOrder};
}

QString CaseListModel::pageQuery(const Key *after, const Key *upTo, int limit) const
{
    return caseListPageQuery(listOrder(), kColumns, after, upTo, limit,
                             [this](const QString &value) { return literal(value); });
}

QString caseListPageQuery(const CaseListOrder &list, const QString &columns, const CaseListKey *after,
                          const CaseListKey *upTo, int limit, const std::function<QString(const QString &)> &literal)
{
    // Keyset paging on (column, id): each page costs the same however far the user
    // scrolls, and an index on the column (which ends in the id) serves it. NULL sorts
    // before every value, as the server orders it. Key values are written in as the
    // driver's literals, as the filter's are.
    QStringList conditions;
    if (!list.filter.isEmpty())
        conditions << QLatin1Char('(') + list.filter + QLatin1Char(')');
    const bool ascending = list.order == Qt::AscendingOrder;
    const int ordered = list.column;
    const QString column = schema::kTicketColumns.at(ordered);
    const auto bound = [&](const CaseListKey &key, bool beyond) {
        const bool larger = beyond == ascending;
        const QString idIs = QStringLiteral("id ") + (larger ? QStringLiteral(">") : QStringLiteral("<"))
                             + (beyond ? QString() : QStringLiteral("=")) + QLatin1Char(' ')
                             + QString::number(key.id);
        QString shape;
        if (ordered == schema::TicketId)
            shape = idIs;
        else if (key.null && larger)
            shape = QStringLiteral("((%3 is null and %4) or %3 is not null)");
        else if (key.null)
            shape = QStringLiteral("(%3 is null and %4)");
        else if (larger)
            shape = QStringLiteral("(%3 > %1 or (%3 = %1 and %4))");
        else
            shape = QStringLiteral("(%3 is null or %3 < %1 or (%3 = %1 and %4))");
        // The value goes in last, so nothing in it is taken for a marker.
        shape.replace(QStringLiteral("%3"), column).replace(QStringLiteral("%4"), idIs);
        conditions << shape.replace(QStringLiteral("%1"), key.null ? QString() : literal(key.value));
    };
    if (after)
        bound(*after, true);
    if (upTo)
        bound(*upTo, false);

    // With a list's filter on two columns the server would intersect two indexes and sort
    // every match rather than read one index in order (seconds instead of a millisecond at a
    // million cases for a descending sort); per statement, so it survives a reconnect.
    QString sql = QStringLiteral("set statement optimizer_switch = 'index_merge_intersection=off' for select ")
                  + columns + QStringLiteral(" from ") + list.table;
    if (!conditions.isEmpty())
        sql += QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
    const QString direction = ascending ? QString() : QStringLiteral(" desc");
    sql += QStringLiteral(" order by ") + column + direction;
    if (ordered != schema::TicketId)
        sql += QStringLiteral(", id") + direction;
    return sql + QStringLiteral(" limit ") + QString::number(limit);
}

QString CaseListModel::pageStatement(int page) const
{
    if (page < 0 || page >= pageCount())
        return QString();
    return pageQuery(page > 0 ? &m_pages[page - 1].last : nullptr, nullptr, kPageSize);
}

bool CaseListModel::run(const QString &statement, QList<Row> *rows) const
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec(statement)) {
        m_lastError = query.lastError();
        return false;
    }
    while (query.next())
        rows->append(pack(query));
    return true;
}

bool CaseListModel::fetchPage()
{
    QList<Row> rows;
    if (!run(pageQuery(m_pages.empty() ? nullptr : &m_pages.back().last, nullptr, kPageSize), &rows)) {
        m_more = false;
        return false;
    }
    m_more = rows.size() == kPageSize;
    if (rows.isEmpty())
        return true;
    Page page;
    page.last = keyOf(rows.constLast());
    page.shown = int(rows.size());
    const int index = pageCount();
    beginInsertRows(QModelIndex(), m_rowCount, m_rowCount + page.shown - 1);
    m_starts.push_back(m_rowCount);
    m_rowCount += page.shown;
    m_pages.push_back(std::move(page));
    cache(index, std::move(rows));
    endInsertRows();
    return true;
}

void CaseListModel::cache(int index, QList<Row> rows) const
{
    // A case changed elsewhere may have moved here from a page read earlier: it shows
    // where it is now, once.
    for (const Row &row : std::as_const(rows)) {
        const auto seen = m_pageOfCase.constFind(row.id);
        if (seen != m_pageOfCase.cend() && *seen != index) {
            QList<Row> &stale = m_pages[*seen].rows;
            stale.removeIf([&row](const Row &other) { return other.id == row.id; });
            scheduleSettle();
        }
        m_pageOfCase.insert(row.id, index);
    }
    Page &page = m_pages[index];
    page.rows = std::move(rows);
    page.cached = true;
    page.used = ++m_clock;
    if (!m_cached.contains(index))
        m_cached << index;
    if (page.rows.size() != page.shown)
        scheduleSettle();

    // The least recently read pages go: the view reads what it shows on every paint.
    while (m_cached.size() > kCachedPages) {
        int oldest = -1;
        for (int cached : std::as_const(m_cached))
            if (cached != index && (oldest < 0 || m_pages[cached].used < m_pages[oldest].used))
                oldest = cached;
        drop(oldest);
    }
}

void CaseListModel::drop(int index) const
{
    Page &page = m_pages[index];
    for (const Row &row : std::as_const(page.rows)) {
        const auto seen = m_pageOfCase.find(row.id);
        if (seen != m_pageOfCase.end() && *seen == index)
            m_pageOfCase.erase(seen);
    }
    page.rows = QList<Row>();
    page.cached = false;
    m_cached.removeOne(index);
}

void CaseListModel::scheduleSettle() const
{
    // The view may be painting: its row count changes once it is done.
    if (m_settlePending)
        return;
    m_settlePending = true;
    QMetaObject::invokeMethod(const_cast<CaseListModel *>(this), &CaseListModel::settleCounts, Qt::QueuedConnection);
}

bool CaseListModel::loadPage(int index) const
{
    Page &page = m_pages[index];
    if (page.failedAt >= 0 && m_age.elapsed() - page.failedAt < kRetryMs)
        return false;
    // By both bounds: rows that moved in or out meanwhile change this page's length,
    // never show up twice or push a row out of sight.
    QList<Row> rows;
    if (!run(pageQuery(index > 0 ? &m_pages[index - 1].last : nullptr, &page.last, kMostRowsPerPage), &rows)) {
        page.failedAt = m_age.elapsed();
        return false;
    }
    page.failedAt = -1;
    if (rows.size() == kMostRowsPerPage) {
        // The rest of the old range moves on to the next page, read again when shown.
        page.last = keyOf(rows.constLast());
        if (index + 1 < pageCount()) {
            if (m_pages[index + 1].cached)
                drop(index + 1);
        } else {
            m_more = true;
        }
    }
    cache(index, std::move(rows));
    return true;
}

void CaseListModel::settleCounts()
{
    m_settlePending = false;
    // From the last page back, so the rows of the pages still to settle keep their numbers.
    for (int index = pageCount() - 1; index >= 0; --index) {
        Page &page = m_pages[index];
        const int have = int(page.rows.size());
        if (!page.cached || have == page.shown)
            continue;
        const int first = m_starts[index];
        if (have > page.shown)
            beginInsertRows(QModelIndex(), first + page.shown, first + have - 1);
        else
            beginRemoveRows(QModelIndex(), first + have, first + page.shown - 1);
        const bool grew = have > page.shown;
        m_rowCount += have - page.shown;
        page.shown = have;
        updateStarts();
        if (grew)
            endInsertRows();
        else
            endRemoveRows();
        // Rows of the page may have moved up or down within it.
        if (have > 0)
            emit dataChanged(this->index(first, 0), this->index(first + have - 1, schema::TicketColumnCount - 1));
    }
}

void CaseListModel::updateStarts()
{
    int start = 0;
    for (size_t index = 0; index < m_pages.size(); ++index) {
        m_starts[index] = start;
        start += m_pages[index].shown;
    }
}

int CaseListModel::pageOfRow(int row) const
{
    return int(std::upper_bound(m_starts.cbegin(), m_starts.cend(), row) - m_starts.cbegin()) - 1;
}

const CaseListModel::Row *CaseListModel::rowAt(int row) const
{
    if (row < 0 || row >= m_rowCount)
        return nullptr;
    const int index = pageOfRow(row);
    if (index < 0)
        return nullptr;
    Page &page = m_pages[index];
    if (!page.cached && !loadPage(index))
        return nullptr;
    page.used = ++m_clock;
    const int offset = row - m_starts[index];
    return offset < page.rows.size() ? &page.rows.at(offset) : nullptr;
}

int CaseListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int CaseListModel::columnCount(const QModelIndex &parent) const
{
    // Fixed, so an unreachable server still leaves the thirteen header labels.
    return parent.isValid() ? 0 : schema::TicketColumnCount;
}

QVariant CaseListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= schema::TicketColumnCount)
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const Row *row = rowAt(index.row());
    if (!row)
        return {};
    QVariant value;
    const auto edited = m_edits.constFind(row->id);
    if (edited != m_edits.cend() && edited->contains(index.column()))
        value = edited->value(index.column());
    else
        value = cell(*row, index.column());
    if (role == Qt::DisplayRole && value.typeId() == QMetaType::QDateTime && !value.isNull())
        return value.toDateTime().toString(schema::kDateTimeFormat);
    return value;
}

bool CaseListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() >= schema::TicketColumnCount)
        return false;
    const Row *row = rowAt(index.row());
    if (!row)
        return false;
    // Kept by case, so it outlives its page being dropped and read again.
    m_edits[row->id].insert(index.column(), value);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags CaseListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QVariant CaseListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        if (section < 0 || section >= schema::TicketColumnCount)
            return {};
        return m_headers.value(section, schema::kTicketColumns.at(section));
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool CaseListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0
        || section >= schema::TicketColumnCount)
        return false;
    m_headers.insert(section, value);
    emit headerDataChanged(orientation, section, section);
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
    const Row *found = rowAt(row);
    if (!found)
        return QSqlRecord();
    QSqlRecord result = recordTemplate();
    const auto edited = m_edits.constFind(found->id);
    for (int column = 0; column < schema::TicketColumnCount; ++column) {
        if (edited != m_edits.cend() && edited->contains(column))
            result.setValue(column, edited->value(column));
        else
            result.setValue(column, cell(*found, column));
    }
    return result;
}

bool CaseListModel::refreshRow(int row)
{
    const Row *found = rowAt(row);
    if (!found)
        return false;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("select ") + kColumns + QStringLiteral(" from ") + m_table
                  + QStringLiteral(" where id = :id"));
    query.bindValue(QStringLiteral(":id"), found->id);
    if (!query.exec() || !query.next())
        return false;
    const int index = pageOfRow(row);
    m_edits.remove(found->id);
    m_pages[index].rows[row - m_starts[index]] = pack(query);
    emit dataChanged(this->index(row, 0), this->index(row, schema::TicketColumnCount - 1));
    return true;
}

} // namespace quillon::cases
