/*
 * Checks working-time arithmetic on three calendars in the Berlin time zone: office hours with
 * holidays, a calendar without breaks, and one with no hours. Tables of local times feed the
 * adding and the counting of working seconds, and the adding test also counts back over each
 * result to show that the two agree. On top of that a case clock is paused and resumed, and its
 * due time, warning time and state are compared with dates worked out by hand. The last tests
 * cover how range texts are parsed and how overlapping ranges merge.
 */
#include "work_time.h"

#include <QtTest>

using quillon::CaseClock;
using quillon::WorkCalendar;
using quillon::WorkRange;

namespace {

// A zone with clock changes in spring and autumn, which the rows with 23 and 25 hours rely on.
const QTimeZone kBerlin("Europe/Berlin");

// A text that does not parse here is a mistake in the test itself, so the program aborts instead
// of going on with an empty range.
WorkRange range(const char *text)
{
    WorkRange r;
    if (!quillon::parseWorkRange(QString::fromLatin1(text), &r))
        qFatal("bad range %s", text);
    return r;
}

// An office on weekdays with a lunch break, three holidays around the year's end (one a
// Saturday), and a Saturday worked in the morning.
WorkCalendar office()
{
    WorkCalendar c(kBerlin);
    // Days count from 1 for Monday, as in QDate. The afternoon is passed before the morning, so
    // the results must not depend on the order given. The two ranges hold 4.5 and 3.5 hours, which
    // makes the 8-hour day used in the sums below.
    for (int day = 1; day <= 5; ++day)
        c.setWeekdayRanges(day, {range("13:00-17:30"), range("08:30-12:00")});
    c.addHoliday(QDate(2026, 12, 25));
    c.addHoliday(QDate(2026, 12, 26));
    c.addHoliday(QDate(2027, 1, 1));
    // A Saturday has no weekday ranges in this calendar, so the date brings its own.
    c.setExtraDayRanges(QDate(2027, 1, 9), {range("09:00-13:00")});
    return c;
}

// Every hour of every day: a clock change shows as a shorter or longer day.
WorkCalendar roundTheClock()
{
    WorkCalendar c(kBerlin);
    for (int day = 1; day <= 7; ++day)
        c.setWeekdayRanges(day, {range("00:00-24:00")});
    return c;
}

// Rows name their calendar by text. Any other name, such as "none", gives a calendar without
// ranges.
WorkCalendar calendarNamed(const QString &name)
{
    if (name == QLatin1String("office"))
        return office();
    if (name == QLatin1String("round the clock"))
        return roundTheClock();
    return WorkCalendar(kBerlin); // no working time at all
}

// Keeps just the date and time parts of the parsed text and reads them as Berlin wall-clock time,
// so the rows do not depend on the time zone of the machine.
QDateTime at(const QString &local) { return QDateTime(QDateTime::fromString(local, Qt::ISODate).date(),
                                                     QDateTime::fromString(local, Qt::ISODate).time(), kBerlin); }

// A qint64, so that products such as 4 * kHour have the type of the seconds column. A data row
// whose value type differs from its column is rejected by QtTest, hence also the qint64(0) in some
// rows.
constexpr qint64 kHour = 3600;

} // namespace

class TestWorkTime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(kBerlin.isValid(), "the zone data (tzdata) is missing"); }

    void addingWorkingTime_data()
    {
        QTest::addColumn<QString>("calendar");
        QTest::addColumn<QString>("from");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("due");
        QTest::newRow("within a range") << "office" << "2026-12-07T09:00" << kHour << "2026-12-07T10:00";
        // Half an hour is used up to 12:00 and the other half runs from 13:00.
        QTest::newRow("over the lunch break") << "office" << "2026-12-07T11:30" << kHour << "2026-12-07T13:30";
        // Time that runs out exactly at a range's end is due there, at 12:00, and not at the next
        // opening at 13:00.
        QTest::newRow("runs out at a range's end") << "office" << "2026-12-07T11:00" << kHour << "2026-12-07T12:00";
        QTest::newRow("submitted in the evening") << "office" << "2026-12-07T18:00" << kHour / 2
                                                  << "2026-12-08T09:00";
        QTest::newRow("submitted before opening") << "office" << "2026-12-07T07:00" << kHour / 2
                                                  << "2026-12-07T09:00";
        QTest::newRow("over a weekend") << "office" << "2026-12-11T17:00" << kHour << "2026-12-14T09:00";
        QTest::newRow("submitted on a Saturday") << "office" << "2026-12-12T10:00" << kHour << "2026-12-14T09:30";
        // Friday gives 2.5 hours until 17:30, and the remaining 1.5 run from 08:30 on Monday.
        QTest::newRow("four hours over a weekend") << "office" << "2026-12-11T15:00" << 4 * kHour
                                                   << "2026-12-14T10:00";
        // Thursday gives half an hour. Friday and Saturday are holidays and Sunday is free, so the
        // rest falls on Monday the 28th.
        QTest::newRow("holidays after a weekday") << "office" << "2026-12-24T17:00" << kHour << "2026-12-28T09:00";
        // One hour is used on Thursday until 17:30. New Year's Day and the weekend are skipped,
        // and the second hour starts on Monday at 08:30.
        QTest::newRow("across the year's end") << "office" << "2026-12-31T16:30" << 2 * kHour << "2027-01-04T09:30";
        // Half an hour is left on Friday, and the extra Saturday opens at 09:00, not at the
        // weekday's 08:30.
        QTest::newRow("an extra working Saturday") << "office" << "2027-01-08T17:00" << kHour << "2027-01-09T09:30";
        // Zero seconds return the start itself, even on a free Saturday; it is not moved to the
        // next opening.
        QTest::newRow("nothing to add") << "office" << "2026-12-12T10:00" << qint64(0) << "2026-12-12T10:00";
        QTest::newRow("several days") << "office" << "2026-12-07T08:30" << 3 * 8 * kHour << "2026-12-09T17:30";
        // The office's hours are wall-clock hours whatever the offset.
        QTest::newRow("office over the spring change") << "office" << "2026-03-27T17:00" << kHour
                                                       << "2026-03-30T09:00";
        // Twelve hours pass until midnight and twelve after it. The clock skips an hour that
        // night, so it shows 13:00; in the autumn row it repeats one and shows 11:00.
        QTest::newRow("spring day has 23 hours") << "round the clock" << "2026-03-28T12:00" << 24 * kHour
                                                 << "2026-03-29T13:00";
        QTest::newRow("autumn day has 25 hours") << "round the clock" << "2026-10-24T12:00" << 24 * kHour
                                                 << "2026-10-25T11:00";
        QTest::newRow("no working time at all") << "none" << "2026-12-07T09:00" << kHour << "";
    }
    void addingWorkingTime()
    {
        QFETCH(QString, calendar);
        QFETCH(QString, from);
        QFETCH(qint64, seconds);
        QFETCH(QString, due);
        const WorkCalendar c = calendarNamed(calendar);
        const QDateTime got = c.addWorkingSeconds(at(from), seconds);
        if (due.isEmpty()) {
            // An empty due column stands for a calendar that can never use up the time. The result
            // must be an invalid date, and there is nothing to count back.
            QVERIFY(!got.isValid());
            return;
        }
        QCOMPARE(got, at(due));
        // Counting back over the same stretch gives the seconds added.
        QCOMPARE(c.workingSeconds(at(from), got), seconds);
    }

    void countingWorkingTime_data()
    {
        QTest::addColumn<QString>("calendar");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<qint64>("seconds");
        // Three hours before lunch and 4.5 after it; the half hour past 17:30 adds nothing.
        QTest::newRow("a day with lunch") << "office" << "2026-12-07T09:00" << "2026-12-07T18:00" << 7 * kHour + 1800;
        QTest::newRow("evening to morning") << "office" << "2026-12-11T17:00" << "2026-12-14T09:00" << kHour;
        QTest::newRow("a weekend") << "office" << "2026-12-12T00:00" << "2026-12-14T00:00" << qint64(0);
        // An end before the start gives zero, not a negative count.
        QTest::newRow("backwards") << "office" << "2026-12-08T10:00" << "2026-12-07T10:00" << qint64(0);
        QTest::newRow("within the lunch break") << "office" << "2026-12-07T12:10" << "2026-12-07T12:50" << qint64(0);
        // Dec 24, 28, 29, 30, 31 and Jan 4: Christmas and New Year's Day are off.
        QTest::newRow("the year's end") << "office" << "2026-12-24T00:00" << "2027-01-05T00:00" << 6 * 8 * kHour;
        QTest::newRow("spring change day") << "round the clock" << "2026-03-29T00:00" << "2026-03-30T00:00"
                                           << 23 * kHour;
        QTest::newRow("autumn change day") << "round the clock" << "2026-10-25T00:00" << "2026-10-26T00:00"
                                           << 25 * kHour;
    }
    void countingWorkingTime()
    {
        QFETCH(QString, calendar);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(qint64, seconds);
        QCOMPARE(calendarNamed(calendar).workingSeconds(at(from), at(to)), seconds);
    }

    // A case's clock: events are "hold|resume|level <name> <local time>", applied in order;
    // targets in working hours are 8 for level 1 and 16 for level 2.
    void pausesMoveTheDueTime_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("closeDue");
        // Created on Monday at 09:00: 7.5 working hours fit into that day, and the last half hour
        // ends on Tuesday at 09:00.
        QTest::newRow("never paused") << "" << "2026-12-08T09:00";
        // The first pause takes 1 working hour. The second takes 1.5 on Monday and 0.5 on Tuesday.
        // These 3 hours move the due time from 09:00 to 12:00.
        QTest::newRow("held and resumed twice")
            << "hold 2026-12-07T10:00;resume 2026-12-07T11:00;hold 2026-12-07T16:00;resume 2026-12-08T09:00"
            << "2026-12-08T12:00";
        QTest::newRow("held over a night and a weekend, nothing counted outside hours")
            << "hold 2026-12-11T17:30;resume 2026-12-14T08:30" << "2026-12-08T09:00";
        // The new level's target counts from creation; the time already on hold still counts.
        QTest::newRow("level raised while on hold")
            << "hold 2026-12-07T11:00;level 2 2026-12-07T14:00;resume 2026-12-08T10:00" << "2026-12-09T17:00";
        // 16 hours plus 1 on hold make 17: 7.5 on Monday, 8 on Tuesday and 1.5 on Wednesday, which
        // ends at 10:00.
        QTest::newRow("level raised after a pause")
            << "hold 2026-12-07T10:00;resume 2026-12-07T11:00;level 2 2026-12-07T14:00" << "2026-12-09T10:00";
    }
    void pausesMoveTheDueTime()
    {
        QFETCH(QString, events);
        QFETCH(QString, closeDue);
        const WorkCalendar c = office();
        const QHash<QString, qint64> target{{QStringLiteral("1"), 8 * kHour}, {QStringLiteral("2"), 16 * kHour}};
        // The clock starts at creation with no time on hold and no open pause.
        CaseClock clock{at(QStringLiteral("2026-12-07T09:00")), 0, {}};
        QString level = QStringLiteral("1");
        for (const QString &event : events.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // For hold and resume the second word is the time; for level it is the new level, and
            // the time after it is not used.
            const QStringList word = event.split(QLatin1Char(' '));
            if (word[0] == QLatin1String("hold"))
                quillon::pauseClock(&clock, at(word[1]));
            else if (word[0] == QLatin1String("resume"))
                quillon::resumeClock(c, &clock, at(word[1]));
            else
                level = word[1];
        }
        QVERIFY(!clock.pausedSince.isValid());
        // For the level raised while on hold, the pause covers 5.5 working hours on Monday and 1.5
        // on Tuesday. 16 + 7 = 23 hours from creation end on Wednesday at 17:00.
        QCOMPARE(quillon::dueTime(c, clock, target.value(level)), at(closeDue));
    }

    void warningAtFourFifths()
    {
        const WorkCalendar c = office();
        const CaseClock clock{at(QStringLiteral("2026-12-07T09:00")), 0, {}};
        // 8 working hours: the warning after 6 h 24 min of them.
        const QDateTime warning = quillon::warningTime(c, clock, 8 * kHour);
        QCOMPARE(warning, at(QStringLiteral("2026-12-07T16:24")));
        const QDateTime due = quillon::dueTime(c, clock, 8 * kHour);
        // Both limits belong to the later state: the warning moment itself is already Soon, and
        // the due moment is already Breached.
        QCOMPARE(quillon::dueState(warning.addSecs(-1), warning, due), quillon::DueState::OnTime);
        QCOMPARE(quillon::dueState(warning, warning, due), quillon::DueState::Soon);
        QCOMPARE(quillon::dueState(due, warning, due), quillon::DueState::Breached);
        // Invalid times, as a calendar without working hours yields, mean that there is no
        // deadline to miss.
        QCOMPARE(quillon::dueState(due, QDateTime(), QDateTime()), quillon::DueState::OnTime);
    }

    void rangesAreReadStrictly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::newRow("morning") << "08:30-12:00" << true << 30600 << 43200;
        // Blanks around the times are accepted, and 24:00 is allowed as an end: 24 * 3600 = 86400.
        QTest::newRow("to midnight") << " 13:00 - 24:00 " << true << 46800 << 86400;
        QTest::newRow("backwards") << "12:00-08:30" << false << 0 << 0;
        QTest::newRow("empty") << "09:00-09:00" << false << 0 << 0;
        QTest::newRow("past midnight") << "22:00-24:30" << false << 0 << 0;
        QTest::newRow("minutes out of range") << "08:75-12:00" << false << 0 << 0;
        QTest::newRow("words") << "morning" << false << 0 << 0;
    }
    void rangesAreReadStrictly()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, start);
        QFETCH(int, end);
        // Starts with values that no valid text yields, so that the last check can show a rejected
        // text leaves the output untouched.
        WorkRange r{-1, -1};
        QCOMPARE(quillon::parseWorkRange(text, &r), valid);
        if (valid)
            QCOMPARE(r, (WorkRange{start, end}));
        else
            QCOMPARE(r, (WorkRange{-1, -1}));
    }

    void overlappingRangesCountOnce()
    {
        WorkCalendar c(kBerlin);
        // The first two ranges overlap from 11:00 to 12:00 and the third touches at 13:00, so they
        // merge into one. Added up singly they would give 6 hours instead of 5.
        c.setWeekdayRanges(1, {range("09:00-12:00"), range("11:00-13:00"), range("13:00-14:00")});
        QCOMPARE(c.rangesOn(QDate(2026, 12, 7)), (QList<WorkRange>{range("09:00-14:00")}));
        QCOMPARE(c.workingSeconds(at(QStringLiteral("2026-12-07T00:00")), at(QStringLiteral("2026-12-08T00:00"))),
                 5 * kHour);
    }
};

QTEST_GUILESS_MAIN(TestWorkTime)
#include "tst_work_time.moc"
