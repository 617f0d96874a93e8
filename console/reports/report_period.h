#pragma once

#include <QDate>
#include <QList>
#include <QString>

// Report periods and their chart buckets: plain values, in the server's local calendar.
namespace quillon::reports {

enum class PeriodKind { Week, Month, Year };

struct Period {
    PeriodKind kind = PeriodKind::Week;
    QDate first;    // first day inside
    QDate end;      // first day after

    bool operator==(const Period &other) const
    {
        return kind == other.kind && first == other.first && end == other.end;
    }
};

// The week (ISO 8601, from Monday), month or year holding `day`.
Period periodContaining(PeriodKind kind, QDate day);
Period previousPeriod(const Period &period);
Period nextPeriod(const Period &period);

// "Week 1 2024 (2024-01-01 to 2024-01-07)", "January 2024", "2024".
QString periodLabel(const Period &period);

// The period's bounds as the server's DATETIME texts: [start, end).
QString periodStartText(const Period &period);
QString periodEndText(const Period &period);

// One chart bar: a day for weeks and months, a month for years. `key` is what the
// server's grouping yields for it ("2024-01-31", "2024-01").
struct Bucket {
    QString key;
    QString label;
};
QList<Bucket> periodBuckets(const Period &period);
bool bucketsAreMonths(PeriodKind kind);

QString periodKindName(PeriodKind kind);

} // namespace quillon::reports
