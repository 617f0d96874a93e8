/*
 * Plays random case writes on the database with the session clock set, and after each one checks
 * the stored row against an expected state kept in C++. For each round, randomRules writes a
 * calendar, targets and pausing statuses to the tables and returns the same data as Rules. Rules
 * carries a Model through create and change, and compare reads the row back. The order per write
 * is fixed: set the clock, write, move the Model to the same moment, compare. Those steps share
 * one connection, since the clock and LAST_INSERT_ID() belong to the session.
 */
#include "test_database.h"
#include "work_time.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using quillon::CaseClock;
using quillon::WorkCalendar;
using quillon::WorkRange;

// The due times the Ticket triggers keep against the working-time function: random
// calendars and targets, random case writes at chosen server times, every row compared.
namespace {

const QStringList kStatuses{QStringLiteral("Open"), QStringLiteral("Hold"), QStringLiteral("Waiting"),
                            QStringLiteral("Closed")};
// The position matters: index 0 is the untaken case, and the combined step draws from index 1 up
// to get a real engineer.
const QStringList kEngineers{QStringLiteral("UnOwned"), QStringLiteral("alice"), QStringLiteral("bob")};
// Level 4 never gets a row in CaseLevelTarget, so cases at that level have no due times at all.
const QStringList kLevels{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")};

// An invalid time gives an empty string, which is how a missing due time shows in the failure
// messages.
QString sqlTime(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }
// Seconds from midnight as a TIME literal: 30600 gives 08:30:00, and 86400, the end of a range
// running to midnight, gives 24:00:00. Odd seconds would be dropped, but the ranges are whole
// quarter hours.
QString sqlClock(int seconds)
{
    return QStringLiteral("%1:%2:00").arg(seconds / 3600, 2, 10, QLatin1Char('0')).arg(seconds % 3600 / 60, 2, 10,
                                                                                      QLatin1Char('0'));
}

// The server's DATETIME is wall-clock time in its zone: the machine's, as the tests run.
QDateTime fromServer(const QVariant &v)
{
    // NULL becomes an invalid QDateTime, which equals the Model's unset times, so compare needs no
    // case of its own for it.
    if (v.isNull())
        return {};
    const QDateTime t = v.toDateTime();
    return QDateTime(t.date(), t.time(), QTimeZone::systemTimeZone());
}

// Targets in working seconds for one level. Only a negative value means none, and it is stored as
// NULL.
struct Targets {
    qint64 take = -1; // -1: none
    qint64 close = -1;
};

// What the triggers should hold, worked out with the C++ function.
struct Model {
    QString status, engineer, level;
    CaseClock clock;
    // takeDue and closeDue stay filled through a pause and after the case is taken. due and warn
    // belong to whichever of the two is running now, and are unset while the clock is stopped.
    QDateTime firstTaken, takeDue, closeDue, due, warn;
};

bool isTaken(const QString &engineer) { return !engineer.isEmpty() && engineer != QLatin1String("UnOwned"); }

// The expected side of the comparison. Its three members must match the rows in the tables
// exactly, or every later mismatch would point at the triggers instead of the fixture.
class Rules {
public:
    WorkCalendar calendar{QTimeZone::systemTimeZone()};
    QHash<QString, Targets> targets;
    QSet<QString> pausing;

    // Closed stops the clock without being listed in pausing. Going from Hold to Closed is
    // therefore one unbroken pause, with pausedSince unchanged.
    bool stops(const QString &status) const { return status == QLatin1String("Closed") || pausing.contains(status); }

    // Without retime the two stored targets are left as they are and only the choice between them
    // is made again, which is all that taking a case needs.
    void time(Model *m, bool retime) const
    {
        const Targets t = targets.value(m->level);
        if (retime) {
            m->takeDue = t.take < 0 ? QDateTime() : quillon::dueTime(calendar, m->clock, t.take);
            m->closeDue = t.close < 0 ? QDateTime() : quillon::dueTime(calendar, m->clock, t.close);
        }
        // A stopped clock has no running due time, though the targets above may just have been
        // worked out.
        if (m->clock.pausedSince.isValid()) {
            m->due = m->warn = QDateTime();
        } else if (!m->firstTaken.isValid() && m->takeDue.isValid()) {
            // First take leads until someone has the case. A level without a first-take target
            // goes straight to the closing time.
            m->due = m->takeDue;
            // No check for -1 is needed: takeDue is valid only when the level has a first-take
            // target, and a change of level always retimes.
            m->warn = quillon::warningTime(calendar, m->clock, t.take);
        } else {
            m->due = m->closeDue;
            m->warn = t.close < 0 ? QDateTime() : quillon::warningTime(calendar, m->clock, t.close);
        }
    }

    void create(Model *m, const QDateTime &at) const
    {
        // A case created on Hold is paused from its first second, with no paused time added up
        // yet. The clock and firstTaken must both be set before time() reads them.
        m->clock = CaseClock{at, 0, stops(m->status) ? at : QDateTime()};
        m->firstTaken = isTaken(m->engineer) ? at : QDateTime();
        time(m, true);
    }

    // On entry m already has the new status, engineer and level, while its clock and times are
    // still those from before the write.
    void change(Model *m, const Model &before, const QDateTime &now) const
    {
        // A write that touches none of the three, such as a remark, must leave every stored time
        // alone.
        if (m->status == before.status && m->engineer == before.engineer && m->level == before.level)
            return;
        const bool stopped = stops(m->status);
        bool retime = m->level != before.level;
        if (m->clock.pausedSince.isValid() && !stopped) {
            quillon::resumeClock(calendar, &m->clock, now);
            // The finished pause shifts both targets, so they are worked out again. Starting a
            // pause shifts nothing yet and only unsets due and warn.
            retime = true;
        } else if (!m->clock.pausedSince.isValid() && stopped) {
            quillon::pauseClock(&m->clock, now);
        }
        // The first take is recorded once. Handing the case back to UnOwned or on to someone else
        // does not clear or move it.
        const bool newlyTaken = !m->firstTaken.isValid() && isTaken(m->engineer);
        if (newlyTaken)
            m->firstTaken = now;
        // Read after the switch above, so this is the new state. A level change during a pause
        // still renews the two targets, but due stays unset until the clock resumes.
        if (m->clock.pausedSince.isValid()) {
            if (retime)
                time(m, true);
            m->due = m->warn = QDateTime();
        } else if (retime || newlyTaken) {
            // When the case was only taken, retime is false: due moves from the first-take time to
            // the closing time already stored.
            time(m, retime);
        }
    }
};

// Draws at most `most` ranges. None at all is possible, which makes the day free, and a day that
// fills up early gets fewer.
QList<WorkRange> randomRanges(QRandomGenerator &random, int most)
{
    // Quarter hours, ordered and apart; now and then one running to midnight.
    QList<WorkRange> ranges;
    int at = 0;
    const int count = random.bounded(most + 1);
    for (int i = 0; i < count && at < 95; ++i) {
        // The gap is at least one slot, so ranges never touch. From at = 0, a gap of 10 and a
        // length of 20 give slots 10 to 30, or 02:30 to 07:30.
        const int start = at + random.bounded(1, 24);
        if (start >= 96)
            break;
        // 96 slots make a day, so a range that would run past midnight ends there.
        const int end = std::min(96, start + random.bounded(1, 24));
        ranges.append({start * 900, end * 900});
        at = end;
    }
    return ranges;
}

} // namespace

class TestCaseClockDb : public QObject
{
    Q_OBJECT

private:
    QSqlDatabase db;

    // QFAIL returns from this helper only. Callers that must not go on after a failed statement
    // check currentTestFailed() themselves.
    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            QFAIL(qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
    }
    // Freezes NOW() for this session until it is set again or put back to DEFAULT. It has to run
    // before the write it is meant for, on the same connection.
    void setClock(const QDateTime &t) { exec(QStringLiteral("SET timestamp = UNIX_TIMESTAMP(?)"), {sqlTime(t)}); }

    // Fills the tables and the returned Rules side by side from the same draws. Weekdays and
    // holidays come first, because the extra days look at the calendar built so far.
    Rules randomRules(QRandomGenerator &random, QDate from)
    {
        Rules rules;
        for (const QString &table : {QStringLiteral("WorkWeekday"), QStringLiteral("WorkHoliday"),
                                     QStringLiteral("WorkExtraDay"), QStringLiteral("CaseLevelTarget"),
                                     QStringLiteral("PausingStatus")})
            exec(QStringLiteral("DELETE FROM %1").arg(table));
        for (int day = 1; day <= 7; ++day) {
            const QList<WorkRange> ranges = randomRanges(random, day <= 5 ? 3 : 1);
            rules.calendar.setWeekdayRanges(day, ranges);
            for (const WorkRange &r : ranges)
                exec(QStringLiteral("INSERT INTO WorkWeekday (weekday, startTime, endTime) VALUES (?, ?, ?)"),
                     {day, sqlClock(r.start), sqlClock(r.end)});
        }
        for (int i = 0; i < 8; ++i) {
            const QDate day = from.addDays(random.bounded(60));
            rules.calendar.addHoliday(day);
            // The same day can be drawn twice; IGNORE lets the repeat pass.
            exec(QStringLiteral("INSERT IGNORE INTO WorkHoliday (day) VALUES (?)"), {day.toString(Qt::ISODate)});
        }
        for (int i = 0; i < 8; ++i) {
            const QDate day = from.addDays(random.bounded(60));
            // Only weekend days without hours get an extra listing. A day given hours by an
            // earlier turn of this loop is skipped too, so its ranges cannot collide.
            if (!rules.calendar.rangesOn(day).isEmpty() || day.dayOfWeek() < 6)
                continue; // one extra listing per free day keeps the fixture simple
            const QList<WorkRange> ranges = randomRanges(random, 2);
            rules.calendar.setExtraDayRanges(day, ranges);
            for (const WorkRange &r : ranges)
                exec(QStringLiteral("INSERT INTO WorkExtraDay (day, startTime, endTime) VALUES (?, ?, ?)"),
                     {day.toString(Qt::ISODate), sqlClock(r.start), sqlClock(r.end)});
        }
        for (const QString &level : kLevels.mid(0, 3)) {
            Targets t;
            // About one level in four has no first-take target and one in five no closing target.
            // The two are drawn apart, so closing may fall due before the first take.
            t.take = random.bounded(4) == 0 ? -1 : random.bounded(1, 8 * 3600);
            t.close = random.bounded(5) == 0 ? -1 : random.bounded(3600, 60 * 3600);
            rules.targets.insert(level, t);
            exec(QStringLiteral("INSERT INTO CaseLevelTarget (issueLevel, firstTakeSeconds, closeSeconds) "
                                "VALUES (?, ?, ?)"),
                 {level, t.take < 0 ? QVariant() : QVariant(t.take), t.close < 0 ? QVariant() : QVariant(t.close)});
        }
        rules.pausing.insert(QStringLiteral("Hold"));
        // Waiting pauses in about half the rounds, so the same status is tried both as running and
        // as stopped.
        if (random.bounded(2))
            rules.pausing.insert(QStringLiteral("Waiting"));
        for (const QString &status : std::as_const(rules.pausing))
            exec(QStringLiteral("INSERT INTO PausingStatus (issueStatusName) VALUES (?)"), {status});
        return rules;
    }

    void compare(int id, const Model &m, const QString &step)
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT firstTakeDue, closeDue, dueTime, dueWarnTime, pausedSeconds, pausedSince, "
                                 "firstTakenTime FROM Ticket WHERE id = ?"));
        q.addBindValue(id);
        QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
        // The column numbers follow the SELECT list above. A mismatch leaves only this lambda, so
        // one bad row can report several columns.
        const auto same = [&](int column, const QDateTime &want, const char *name) {
            const QDateTime got = fromServer(q.value(column));
            if (got != want)
                QFAIL(qPrintable(QStringLiteral("case %1 after %2: %3 is %4, the function says %5")
                                     .arg(id)
                                     .arg(step, QLatin1String(name), sqlTime(got), sqlTime(want))));
        };
        same(0, m.takeDue, "firstTakeDue");
        same(1, m.closeDue, "closeDue");
        same(2, m.due, "dueTime");
        same(3, m.warn, "dueWarnTime");
        QCOMPARE(q.value(4).toLongLong(), m.clock.pausedSeconds);
        same(5, m.clock.pausedSince, "pausedSince");
        same(6, m.firstTaken, "firstTakenTime");
    }

private slots:
    void initTestCase()
    {
        db = testsupport::adminDb();
        QVERIFY(db.isOpen());
    }
    void init() { testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("CaseHistory")}); }
    // Runs after a failed test as well, so the next one does not start with a frozen clock.
    void cleanup() { exec(QStringLiteral("SET timestamp = DEFAULT")); }
    // The first load's calendar again, for the tests that follow.
    void cleanupTestCase()
    {
        for (const QString &table : {QStringLiteral("WorkWeekday"), QStringLiteral("WorkHoliday"),
                                     QStringLiteral("WorkExtraDay"), QStringLiteral("CaseLevelTarget"),
                                     QStringLiteral("PausingStatus")})
            exec(QStringLiteral("DELETE FROM %1").arg(table));
        // Eight hours a day, 3.5 before noon and 4.5 after, Monday to Friday.
        for (int day = 1; day <= 5; ++day)
            exec(QStringLiteral("INSERT INTO WorkWeekday (weekday, startTime, endTime) "
                                "VALUES (?, '08:30', '12:00'), (?, '13:00', '17:30')"),
                 {day, day});
        exec(QStringLiteral("INSERT INTO PausingStatus (issueStatusName) VALUES ('Hold')"));
        testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("CaseHistory")});
    }

    void storedDueTimesFollowTheFunction()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        // The seed fixes every later draw; using it in place of the global one repeats a failing
        // run.
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        int writes = 0;
        for (int round = 0; round < 6; ++round) {
            // Midnight between 20 November and 29 December. With cases created up to 20 days
            // later, many runs cross the turn of the year.
            const QDateTime start(QDate(2026, 11, 20).addDays(random.bounded(40)), QTime(0, 0),
                                  QTimeZone::systemTimeZone());
            const Rules rules = randomRules(random, start.date());
            if (QTest::currentTestFailed())
                return;
            for (int c = 0; c < 60; ++c) {
                // Time moves forward only within a case; from one case to the next the server's
                // clock may jump back.
                QDateTime now = start.addSecs(random.bounded(20 * 86400));
                Model m;
                // Most cases begin open and unowned, so that the later steps have a running
                // first-take time to act on.
                m.status = random.bounded(6) == 0 ? kStatuses.at(random.bounded(kStatuses.size())) : kStatuses[0];
                m.engineer = random.bounded(6) == 0 ? kEngineers[1] : kEngineers[0];
                m.level = kLevels.at(random.bounded(kLevels.size()));
                setClock(now);
                exec(QStringLiteral("INSERT INTO Ticket (employeeName, issueLevel, issueCreateTime, issueStatus, "
                                    "itEngineer) VALUES ('someone', ?, ?, ?, ?)"),
                     {m.level, sqlTime(now), m.status, m.engineer});
                if (QTest::currentTestFailed())
                    return;
                QSqlQuery last(QStringLiteral("SELECT LAST_INSERT_ID()"), db);
                QVERIFY(last.next());
                const int id = last.value(0).toInt();
                rules.create(&m, now);
                compare(id, m, QStringLiteral("creation"));
                ++writes;
                const int steps = random.bounded(4, 14);
                for (int s = 0; s < steps; ++s) {
                    // Copied before the draw below changes m, as change() needs the old values to
                    // see what moved.
                    const Model before = m;
                    // Mostly minutes to hours apart, sometimes days (nights, weekends, holidays).
                    now = now.addSecs(random.bounded(5) == 0 ? random.bounded(4 * 86400) : random.bounded(1, 6 * 3600));
                    QString step;
                    // A drawn value may equal the old one, which also tries writes that name a
                    // column without changing it.
                    switch (random.bounded(5)) {
                    case 0:
                        m.status = kStatuses.at(random.bounded(kStatuses.size()));
                        step = QStringLiteral("status ") + m.status;
                        break;
                    case 1:
                        m.engineer = kEngineers.at(random.bounded(kEngineers.size()));
                        step = QStringLiteral("engineer ") + m.engineer;
                        break;
                    case 2:
                        m.level = kLevels.at(random.bounded(kLevels.size()));
                        step = QStringLiteral("level ") + m.level;
                        break;
                    // Both columns in one write, so that a case can be taken and paused, or taken
                    // and resumed, at the same moment.
                    case 3:
                        m.status = random.bounded(2) ? QStringLiteral("Open") : QStringLiteral("Hold");
                        m.engineer = kEngineers.at(1 + random.bounded(2));
                        step = QStringLiteral("status and engineer");
                        break;
                    default:
                        step = QStringLiteral("remark");
                        break;
                    }
                    setClock(now);
                    // The added 'x' changes the row even when nothing else does. IFNULL is needed
                    // because CONCAT with NULL gives NULL.
                    exec(QStringLiteral("UPDATE Ticket SET issueStatus = ?, itEngineer = ?, issueLevel = ?, "
                                        "remarkInformation = CONCAT(IFNULL(remarkInformation, ''), 'x') WHERE id = ?"),
                         {m.status, m.engineer, m.level, id});
                    rules.change(&m, before, now);
                    compare(id, m, step + QStringLiteral(" at ") + sqlTime(now));
                    // Stops at the first wrong step, so the report names the write that broke the
                    // row and not its after-effects.
                    if (QTest::currentTestFailed())
                        return;
                    ++writes;
                }
            }
        }
        qInfo("%d case writes compared", writes);
        // 360 cases with a creation and 8.5 steps on average make about 3420 writes, well above
        // this floor.
        QVERIFY(writes > 2000);
    }

    // Direct writes to the clock's columns are ignored: the triggers keep them.
    void clockColumnsAreTheTriggersOwn()
    {
        // Clears targets left by an earlier test. The working hours are not set here, so the
        // expected due time is not fixed and the check below only asks whether the forged date is
        // gone.
        exec(QStringLiteral("DELETE FROM CaseLevelTarget"));
        exec(QStringLiteral("INSERT INTO CaseLevelTarget (issueLevel, firstTakeSeconds, closeSeconds) VALUES ('1', 1800, 14400)"));
        setClock(QDateTime(QDate(2026, 12, 7), QTime(9, 0), QTimeZone::systemTimeZone()));
        exec(QStringLiteral("INSERT INTO Ticket (employeeName, issueLevel, issueCreateTime, issueStatus, itEngineer, "
                            "closeDue, pausedSeconds) VALUES ('someone', '1', NOW(), 'Open', 'UnOwned', "
                            "'2030-01-01', 99)"));
        const QVariant id = testsupport::adminScalar(QStringLiteral("SELECT MAX(id) FROM Ticket"));
        // The same attempt by UPDATE, this time also trying to blank dueTime.
        exec(QStringLiteral("UPDATE Ticket SET closeDue = '2030-01-01', dueTime = NULL, pausedSeconds = 5 WHERE id = ?"),
             {id});
        const QList<QVariantList> rows = testsupport::adminRows(
            QStringLiteral("SELECT closeDue < '2030-01-01', dueTime IS NOT NULL, pausedSeconds FROM Ticket WHERE id = ?"),
            {id});
        // closeDue is earlier than the forged date, dueTime is still there, and neither 99 nor 5
        // got into pausedSeconds.
        QCOMPARE(rows, (QList<QVariantList>{{1, 1, 0}}));
    }

    // Overlapping hours on one day are refused, whatever the order they come in.
    void overlappingHoursAreRefused()
    {
        // Removes whatever Saturday hours another test left, so that only the rows below can
        // clash.
        exec(QStringLiteral("DELETE FROM WorkWeekday WHERE weekday = 6"));
        exec(QStringLiteral("INSERT INTO WorkWeekday (weekday, startTime, endTime) VALUES (6, '09:00', '12:00')"));
        QString error;
        QVERIFY(!testsupport::adminExec(
            QStringLiteral("INSERT INTO WorkWeekday (weekday, startTime, endTime) VALUES (6, '11:00', '13:00')"), {},
            &error));
        // Checks the reason, so that a failure of another kind does not pass as a refused overlap.
        QVERIFY2(error.contains(QLatin1String("overlap")), qPrintable(error));
        // Hours that only touch are allowed: 12:00 ends one range and starts the next.
        QVERIFY(testsupport::adminExec(
            QStringLiteral("INSERT INTO WorkWeekday (weekday, startTime, endTime) VALUES (6, '12:00', '13:00')")));
        // Updates are checked as well: 09:00 to 12:30 would run into the range starting at 12:00.
        QVERIFY(!testsupport::adminExec(
            QStringLiteral("UPDATE WorkWeekday SET endTime = '12:30' WHERE weekday = 6 AND startTime = '09:00'")));
        // A range that ends before it starts is refused too.
        QVERIFY(!testsupport::adminExec(
            QStringLiteral("INSERT INTO WorkExtraDay (day, startTime, endTime) VALUES ('2026-12-12', '10:00', '09:00')")));
    }
};

QTEST_GUILESS_MAIN(TestCaseClockDb)
#include "tst_case_clock_db.moc"
