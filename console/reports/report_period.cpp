/*
 * Calendar arithmetic for report periods, kept as half-open day ranges: `first` is inside, `end`
 * is the first day after. Stepping goes through periodContaining(), so a neighbour starts on its
 * own calendar boundary whatever its length. The texts and bucket keys made here are what the
 * report queries bind and what their grouped results are looked up by.
 */
#include "report_period.h"

#include <QLocale>

namespace quillon::reports {

Period periodContaining(PeriodKind kind, QDate day)
{
    Period p;
    p.kind = kind;
    switch (kind) {
    case PeriodKind::Week:
        // dayOfWeek() is 1 for Monday, so Wednesday 2024-01-03 moves back two days to 2024-01-01.
        p.first = day.addDays(1 - day.dayOfWeek());
        p.end = p.first.addDays(7);
        break;
    case PeriodKind::Month:
        p.first = QDate(day.year(), day.month(), 1);
        p.end = p.first.addMonths(1);
        break;
    case PeriodKind::Year:
        p.first = QDate(day.year(), 1, 1);
        p.end = p.first.addYears(1);
        break;
    }
    return p;
}

Period previousPeriod(const Period &period)
{
    // The day before `first` lies in the period before: for March 2024 it is 2024-02-29, which
    // gives February.
    return periodContaining(period.kind, period.first.addDays(-1));
}

Period nextPeriod(const Period &period)
{
    return periodContaining(period.kind, period.end);
}

QString periodLabel(const Period &period)
{
    switch (period.kind) {
    case PeriodKind::Week: {
        int weekYear = 0;
        // The ISO year can differ from the calendar year: Monday 2024-12-30 opens week 1 of 2025.
        const int week = period.first.weekNumber(&weekYear);
        return QStringLiteral("Week %1 %2 (%3 to %4)")
            .arg(week)
            .arg(weekYear)
            .arg(period.first.toString(Qt::ISODate), period.end.addDays(-1).toString(Qt::ISODate));
    }
    case PeriodKind::Month:
        return QLocale::c().toString(period.first, QStringLiteral("MMMM yyyy"));
    case PeriodKind::Year:
        return QString::number(period.first.year());
    }
    return QString();
}

QString periodStartText(const Period &period)
{
    return period.first.toString(Qt::ISODate) + QStringLiteral(" 00:00:00");
}

QString periodEndText(const Period &period)
{
    return period.end.toString(Qt::ISODate) + QStringLiteral(" 00:00:00");
}

bool bucketsAreMonths(PeriodKind kind)
{
    return kind == PeriodKind::Year;
}

// Buckets come in order and without gaps. Their keys must keep the shape of the date_format() keys
// in report_source.cpp, or series() would find no counts for them.
QList<Bucket> periodBuckets(const Period &period)
{
    QList<Bucket> buckets;
    if (bucketsAreMonths(period.kind)) {
        for (QDate d = period.first; d < period.end; d = d.addMonths(1))
            buckets.append({d.toString(QStringLiteral("yyyy-MM")), QLocale::c().toString(d, QStringLiteral("MMM"))});
    } else {
        const QString format = period.kind == PeriodKind::Week ? QStringLiteral("ddd d") : QStringLiteral("d");
        for (QDate d = period.first; d < period.end; d = d.addDays(1))
            buckets.append({d.toString(Qt::ISODate), QLocale::c().toString(d, format)});
    }
    return buckets;
}

QString periodKindName(PeriodKind kind)
{
    switch (kind) {
    case PeriodKind::Week:
        return QStringLiteral("Week");
    case PeriodKind::Month:
        return QStringLiteral("Month");
    case PeriodKind::Year:
        return QStringLiteral("Year");
    }
    return QString();
}

} // namespace quillon::reports
