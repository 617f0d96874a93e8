#include "case_filters.h"

#include "case_schema.h"
#include "sql_filters.h"

namespace quillon::cases {

namespace {
// The words carry the column's collation: with the connection's own, the server no longer
// sees the status as fixed and sorts every matching case for a list sorted by status.
const QString kOpenOrHold = QStringLiteral("issueStatus = 'Hold' COLLATE utf8mb4_unicode_ci "
                                           "or issueStatus = 'Open' COLLATE utf8mb4_unicode_ci");
const QString kOpen = QStringLiteral("issueStatus = 'Open' COLLATE utf8mb4_unicode_ci");
const QString kHold = QStringLiteral("issueStatus = 'Hold' COLLATE utf8mb4_unicode_ci");
const QString kClosed = QStringLiteral("issueStatus = 'Closed' COLLATE utf8mb4_unicode_ci");
// The server's own day as a half-open range, so the creation-time index serves it.
const QString kCreatedToday = QStringLiteral(
    "issueCreateTime >= CURRENT_DATE() and issueCreateTime < CURRENT_DATE() + INTERVAL 1 DAY");

// A null string would be formatted as NULL; a name or word is always text.
QString text(const QString &value)
{
    return value.isNull() ? QString(QLatin1String("")) : value;
}

QString engineerIs(const QString &name)
{
    return exactTextFilter(QStringLiteral("itEngineer"), text(name));
}
} // namespace

QString caseListFilter(CaseList list, const QString &loginUserName)
{
    switch (list) {
    case CaseList::All:
        return {};
    case CaseList::OpenHold:
        return kOpenOrHold;
    case CaseList::Open:
        return kOpen;
    case CaseList::Hold:
        return kHold;
    case CaseList::Closed:
        return kClosed;
    case CaseList::My:
        return engineerIs(loginUserName);
    case CaseList::MyOpenHold:
        return QLatin1Char('(') + kOpenOrHold + QStringLiteral(") and ")
               + engineerIs(loginUserName);
    case CaseList::MyClosed:
        return kClosed + QStringLiteral(" and ") + engineerIs(loginUserName);
    case CaseList::Today:
        return kCreatedToday;
    }
    return {};
}

QList<int> caseListPinnedColumns(CaseList list)
{
    switch (list) {
    case CaseList::Open:
    case CaseList::Hold:
    case CaseList::Closed:
        return {schema::TicketIssueStatus};
    case CaseList::My:
    case CaseList::MyOpenHold:
        return {schema::TicketItEngineer};
    case CaseList::MyClosed:
        return {schema::TicketIssueStatus, schema::TicketItEngineer};
    case CaseList::All:
    case CaseList::OpenHold:
    case CaseList::Today:
        break;
    }
    return {};
}

QString caseSearchFilter(const QDateTime &start, const QDateTime &end,
                         const std::optional<QString> &engineer,
                         const std::optional<QString> &status)
{
    QString filter = QStringLiteral("issueCreateTime between ")
                     + sqlLiteral(start.toString(schema::kDateTimeFormat)) + QStringLiteral(" and ")
                     + sqlLiteral(end.toString(schema::kDateTimeFormat));
    if (engineer)
        filter += QStringLiteral(" and ") + engineerIs(*engineer);
    if (status)
        filter += QStringLiteral(" and ") + exactTextFilter(QStringLiteral("issueStatus"), text(*status));
    return filter;
}

} // namespace quillon::cases
