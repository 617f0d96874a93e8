#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quillon::cases {

// Every case list the two consoles offer; each console shows a subset.
enum class CaseList {
    All,
    OpenHold,
    Open,
    Hold,
    Closed,
    My,
    MyOpenHold,
    MyClosed,
    Today,
};

// The fixed filter of a list; "my" lists compare itEngineer with `loginUserName` (exactly,
// as a literal made by the default connection's driver). Empty for All. Every filter
// can be served by an index of db/schema.sql.
QString caseListFilter(CaseList list, const QString &loginUserName);

// The columns (schema::TicketColumn) a list's filter holds at one value under their
// collation: ordered by one of them, the list is in id order.
QList<int> caseListPinnedColumns(CaseList list);

// Cases created in [start, end], both bounds included, optionally of one engineer
// and one status (values used as given, not trimmed).
QString caseSearchFilter(const QDateTime &start, const QDateTime &end,
                         const std::optional<QString> &engineer,
                         const std::optional<QString> &status);

} // namespace quillon::cases
