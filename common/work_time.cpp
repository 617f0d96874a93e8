/*
 * Maps office hours, holidays and extra days to spans of real time, then counts or adds working
 * seconds along them. Ranges are sorted and joined when set, rangesOn picks those that hold for a
 * date, and spansOn turns them into instants in the calendar's zone; both sums walk these spans
 * day by day. The clock functions feed a case's finished pauses into addWorkingSeconds, so a pause
 * moves the due time once resumeClock has run.
 */
#include "work_time.h"

#include <QRegularExpression>

#include <algorithm>

namespace quillon {

namespace {

constexpr int kDaySeconds = 86400;

// The instant of a wall-clock second of `day`; 86400 is the next midnight. A wall-clock
// time skipped by a clock change is read with the offset before the change.
qint64 instantOf(const QTimeZone &zone, QDate day, int second)
{
    if (second >= kDaySeconds) {
        day = day.addDays(second / kDaySeconds);
        second %= kDaySeconds;
    }
    const QDateTime local(day, QTime::fromMSecsSinceStartOfDay(second * 1000), zone);
    if (local.isValid())
        return local.toSecsSinceEpoch();
    // For a change later in the day, midnight still has the old offset. With clocks going from
    // UTC+1 to UTC+2 at 02:00, 02:30 is 9000 wall seconds less 3600: 01:30 UTC, shown as 03:30.
    const QDateTime midnight(day, QTime(0, 0), zone);
    const qint64 wall = QDateTime(day, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch() + second;
    return wall - zone.offsetFromUtc(midnight);
}

QList<WorkRange> joined(QList<WorkRange> ranges)
{
    // A range reaching past midnight is dropped whole, not clipped. The result must be free of
    // overlaps, as workingSeconds would count an overlap twice.
    ranges.removeIf([](const WorkRange &r) { return r.end <= r.start || r.start < 0 || r.end > kDaySeconds; });
    std::sort(ranges.begin(), ranges.end(), [](const WorkRange &a, const WorkRange &b) { return a.start < b.start; });
    QList<WorkRange> out;
    for (const WorkRange &r : ranges) {
        if (!out.isEmpty() && r.start <= out.last().end)
            out.last().end = std::max(out.last().end, r.end);
        else
            out.append(r);
    }
    return out;
}

} // namespace

bool parseWorkRange(const QString &text, WorkRange *range)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*-\\s*(\\d{1,2}):(\\d{2})\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    const int h1 = m.captured(1).toInt(), m1 = m.captured(2).toInt();
    const int h2 = m.captured(3).toInt(), m2 = m.captured(4).toInt();
    // 24:00 is accepted as an end only. 22:00-06:00 fails the order test below; such a shift needs
    // 22:00-24:00 on one day and 00:00-06:00 on the next.
    if (h1 > 23 || m1 > 59 || m2 > 59 || h2 > 24 || (h2 == 24 && m2 != 0))
        return false;
    const WorkRange r{h1 * 3600 + m1 * 60, h2 * 3600 + m2 * 60};
    if (r.end <= r.start)
        return false;
    *range = r;
    return true;
}

WorkCalendar::WorkCalendar(const QTimeZone &zone) : m_zone(zone) {}

void WorkCalendar::setWeekdayRanges(int dayOfWeek, QList<WorkRange> ranges)
{
    if (dayOfWeek >= 1 && dayOfWeek <= 7)
        m_weekdays[dayOfWeek - 1] = joined(std::move(ranges));
}

void WorkCalendar::addHoliday(QDate day) { m_holidays.insert(day); }

void WorkCalendar::setExtraDayRanges(QDate day, QList<WorkRange> ranges) { m_extraDays.insert(day, joined(std::move(ranges))); }

QList<WorkRange> WorkCalendar::rangesOn(QDate day) const
{
    // An invalid date has to leave here: its dayOfWeek() is 0 and would index -1 below.
    if (!day.isValid() || m_holidays.contains(day))
        return {};
    const auto extra = m_extraDays.constFind(day);
    if (extra != m_extraDays.constEnd())
        return *extra;
    return m_weekdays[day.dayOfWeek() - 1];
}

QList<WorkCalendar::Span> WorkCalendar::spansOn(QDate day) const
{
    QList<Span> spans;
    for (const WorkRange &r : rangesOn(day)) {
        const Span s{instantOf(m_zone, day, r.start), instantOf(m_zone, day, r.end)};
        // 02:00-03:00 on a day that skips that hour starts and ends at the same instant, so it is
        // left out.
        if (s.to > s.from)
            spans.append(s);
    }
    return spans;
}

qint64 WorkCalendar::workingSeconds(const QDateTime &from, const QDateTime &to) const
{
    if (!from.isValid() || !to.isValid() || to <= from)
        return 0;
    const qint64 a = from.toSecsSinceEpoch(), b = to.toSecsSinceEpoch();
    qint64 total = 0;
    const QDate last = to.toTimeZone(m_zone).date();
    for (QDate day = from.toTimeZone(m_zone).date(); day <= last; day = day.addDays(1)) {
        // Clips the span to [a, b). With hours of 08:00-12:00, from 11:00 to 09:00 the next day
        // gives 3600 + 3600 = 7200.
        for (const Span &s : spansOn(day))
            total += std::max<qint64>(0, std::min(s.to, b) - std::max(s.from, a));
    }
    return total;
}

QDateTime WorkCalendar::addWorkingSeconds(const QDateTime &from, qint64 seconds) const
{
    if (!from.isValid())
        return {};
    if (seconds <= 0)
        return from;
    const qint64 a = from.toSecsSinceEpoch();
    qint64 left = seconds;
    QDate day = from.toTimeZone(m_zone).date();
    for (int i = 0; i < kSearchDays; ++i, day = day.addDays(1)) {
        for (const Span &s : spansOn(day)) {
            const qint64 start = std::max(s.from, a);
            if (s.to <= start)
                continue;
            // With >= a count that ends at closing time stays there: for 08:00-12:00 and
            // 13:00-17:00, 11:00 plus 3600 is 12:00, not 13:00, while plus 5400 is 13:30.
            if (s.to - start >= left)
                return QDateTime::fromSecsSinceEpoch(start + left, m_zone);
            left -= s.to - start;
        }
    }
    return {};
}

QDateTime dueTime(const WorkCalendar &calendar, const CaseClock &clock, qint64 targetSeconds)
{
    if (targetSeconds < 0)
        return {};
    return calendar.addWorkingSeconds(clock.created, targetSeconds + clock.pausedSeconds);
}

QDateTime warningTime(const WorkCalendar &calendar, const CaseClock &clock, qint64 targetSeconds)
{
    if (targetSeconds < 0)
        return {};
    // Multiplying first keeps the rounding small: a target of 7 gives 28 / 5 = 5, where 7 / 5 * 4
    // would give 4. The pauses are added in full, so the warning moves as far as the due time.
    return calendar.addWorkingSeconds(clock.created, targetSeconds * 4 / 5 + clock.pausedSeconds);
}

void pauseClock(CaseClock *clock, const QDateTime &at)
{
    if (!clock->pausedSince.isValid())
        clock->pausedSince = at;
}

void resumeClock(const WorkCalendar &calendar, CaseClock *clock, const QDateTime &at)
{
    if (!clock->pausedSince.isValid())
        return;
    clock->pausedSeconds += calendar.workingSeconds(clock->pausedSince, at);
    // Clearing the start makes a second resume do nothing; otherwise the same pause would be added
    // twice.
    clock->pausedSince = QDateTime();
}

DueState dueState(const QDateTime &now, const QDateTime &warning, const QDateTime &due)
{
    if (due.isValid() && now >= due)
        return DueState::Breached;
    if (warning.isValid() && now >= warning)
        return DueState::Soon;
    return DueState::OnTime;
}

} // namespace quillon
