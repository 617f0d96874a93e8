#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTimeZone>

// Service-level clocks count working time only: the office's hours per weekday (several
// ranges a day), less holidays, plus extra working days, on the server's wall clock. The
// database's routines (AddWorkingSeconds, WorkingSecondsBetween in db/schema.sql) follow
// the same rules; the tests hold the two together.
namespace quillon {

// One stretch of working time on a day, as seconds since the day's local midnight;
// end may be 86400 (until midnight).
struct WorkRange {
    int start = 0;
    int end = 0;
    friend bool operator==(const WorkRange &a, const WorkRange &b) { return a.start == b.start && a.end == b.end; }
};

// "08:30-12:00" style; false (and nothing set) for anything else.
bool parseWorkRange(const QString &text, WorkRange *range);

class WorkCalendar {
public:
    explicit WorkCalendar(const QTimeZone &zone = QTimeZone::systemTimeZone());

    // dayOfWeek as QDate::dayOfWeek: 1 = Monday ... 7 = Sunday.
    void setWeekdayRanges(int dayOfWeek, QList<WorkRange> ranges);
    // A holiday does not work, even when it is also listed as an extra day.
    void addHoliday(QDate day);
    // A day working these ranges instead of its weekday's.
    void setExtraDayRanges(QDate day, QList<WorkRange> ranges);

    const QTimeZone &zone() const { return m_zone; }
    // The day's ranges, ordered, touching and overlapping ones joined.
    QList<WorkRange> rangesOn(QDate day) const;
    // Working seconds in [from, to); 0 when to is not after from.
    qint64 workingSeconds(const QDateTime &from, const QDateTime &to) const;
    // The instant at which `seconds` working seconds have passed since `from`: a range's
    // own end when the count runs out there, `from` itself for 0. Invalid when the
    // calendar holds no working time within ten years of `from`.
    QDateTime addWorkingSeconds(const QDateTime &from, qint64 seconds) const;

    // Days searched before a due time is given up as unreachable.
    static constexpr int kSearchDays = 3660;

private:
    struct Span {
        qint64 from;
        qint64 to;
    };
    QList<Span> spansOn(QDate day) const;

    QTimeZone m_zone;
    QList<WorkRange> m_weekdays[7];
    QSet<QDate> m_holidays;
    QHash<QDate, QList<WorkRange>> m_extraDays;
};

// A case's service-level clock: a target counts from the case's creation and moves on
// by the working time the case spent stopped (paused or closed).
struct CaseClock {
    QDateTime created;
    qint64 pausedSeconds = 0; // working seconds of the finished pauses
    QDateTime pausedSince;    // invalid while the clock runs
};

// Due time of a target (working seconds) on the clock; invalid without a target.
QDateTime dueTime(const WorkCalendar &calendar, const CaseClock &clock, qint64 targetSeconds);
// When a fifth of the target is left.
QDateTime warningTime(const WorkCalendar &calendar, const CaseClock &clock, qint64 targetSeconds);
// Stops the clock at `at` (no change when it is stopped already).
void pauseClock(CaseClock *clock, const QDateTime &at);
// Starts it again at `at`: the pause's working time is added to the paused seconds.
void resumeClock(const WorkCalendar &calendar, CaseClock *clock, const QDateTime &at);

// How much of a target's time is left at `now`, for colouring a due time.
enum class DueState { OnTime, Soon, Breached };
DueState dueState(const QDateTime &now, const QDateTime &warning, const QDateTime &due);

} // namespace quillon
