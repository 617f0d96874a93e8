#include "report_history_fixture.h"
#include "report_source.h"
#include "test_database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace quillon::reports;
using namespace reportfixture;
using testsupport::adminRows;

namespace {

// The figures as the reports first read them, straight from every history row: the
// reference the kept days must match.
QVariantList period(const Period &p) { return {periodStartText(p), periodEndText(p)}; }

qint64 number(const QString &sql, const QVariantList &values)
{
    return adminScalar(sql, values).toLongLong();
}

QList<qint64> column(const QString &sql, const QVariantList &values)
{
    QList<qint64> result;
    for (const QVariantList &row : adminRows(sql, values))
        result << row.at(0).toLongLong();
    return result;
}

const QString kRange = QStringLiteral(" actionTime >= ? and actionTime < ?");

qint64 distinctCases(const QString &action, const Period &p, const QString &engineer)
{
    QVariantList values = {action};
    values << period(p);
    if (!engineer.isEmpty())
        values << engineer;
    return number(QStringLiteral("select count(distinct caseId) from CaseHistory where action = ? and") + kRange
                      + (engineer.isEmpty() ? QString() : QStringLiteral(" and engineerAfter = ?")),
                  values);
}

PeriodSummary fromHistory(const Period &p, const QString &engineer)
{
    const bool mine = !engineer.isEmpty();
    const QString me = mine ? QStringLiteral(" and engineerAfter = ?") : QString();
    QVariantList values = period(p);
    if (mine)
        values << engineer;
    PeriodSummary s;
    s.created = number(QStringLiteral("select count(*) from Ticket where issueCreateTime >= ? and issueCreateTime < ?")
                           + (mine ? QStringLiteral(" and itEngineer = ?") : QString()),
                       values);
    s.taken = distinctCases(QStringLiteral("taken"), p, engineer);
    s.closed = distinctCases(QStringLiteral("closed"), p, engineer);
    s.reopened = number(QStringLiteral("select count(distinct caseId) from CaseHistory where") + kRange
                            + QStringLiteral(" and statusBefore = 'Closed' and not (statusAfter <=> 'Closed')") + me,
                        values);
    const QVariantList atEnd = mine ? QVariantList{engineer, engineer, periodEndText(p)} : QVariantList{periodEndText(p)};
    s.openAtEnd = number(mine ? QStringLiteral("select coalesce(sum((not (statusAfter <=> 'Closed') and engineerAfter <=> ?) - "
                                               "(action <> 'created' and not (statusBefore <=> 'Closed') "
                                               "and engineerBefore <=> ?)), 0) from CaseHistory where actionTime < ?")
                              : QStringLiteral("select coalesce(sum((not (statusAfter <=> 'Closed')) - (action <> 'created' "
                                               "and not (statusBefore <=> 'Closed'))), 0) from CaseHistory "
                                               "where actionTime < ?"),
                         atEnd);
    s.toFirstTake = spreadOf(column(QStringLiteral("select greatest(timestampdiff(second, caseCreated, actionTime), 0) "
                                                   "from CaseHistory where action = 'taken' and firstOfAction = 1 and")
                                        + kRange + me,
                                    values));
    s.toClose = spreadOf(column(QStringLiteral("select max(greatest(timestampdiff(second, caseCreated, actionTime), 0)) "
                                               "from CaseHistory where action = 'closed' and")
                                    + kRange + me + QStringLiteral(" group by caseId"),
                                values));
    return s;
}

// Closed cases per chart bar.
QList<qint64> closedSeries(const Period &p, const QString &engineer)
{
    QList<qint64> result;
    for (const Bucket &bucket : periodBuckets(p)) {
        const QDate first = bucketsAreMonths(p.kind) ? QDate::fromString(bucket.key + QStringLiteral("-01"), Qt::ISODate)
                                                     : QDate::fromString(bucket.key, Qt::ISODate);
        const QDate end = bucketsAreMonths(p.kind) ? first.addMonths(1) : first.addDays(1);
        result << distinctCases(QStringLiteral("closed"), Period{p.kind, first, end}, engineer);
    }
    return result;
}

struct EngineerFigures {
    qint64 taken = 0, given = 0, received = 0, closed = 0;
    Spread toClose;
};

EngineerFigures engineerFromHistory(const Period &p, const QString &engineer)
{
    EngineerFigures f;
    QVariantList values = period(p);
    values << engineer;
    f.taken = distinctCases(QStringLiteral("taken"), p, engineer);
    f.closed = distinctCases(QStringLiteral("closed"), p, engineer);
    f.given = number(QStringLiteral("select count(*) from CaseHistory where action = 'handed over' and") + kRange
                         + QStringLiteral(" and engineerBefore = ?"),
                     values);
    f.received = number(QStringLiteral("select count(*) from CaseHistory where action = 'handed over' and") + kRange
                            + QStringLiteral(" and engineerAfter = ?"),
                        values);
    f.toClose = fromHistory(p, engineer).toClose;
    return f;
}

// Cases created in the period by one column, as a plain grouping of Ticket counts them; a
// group's name is any of its spellings, so names are compared as the collation does here
// (letter case and trailing blanks).
QString folded(const QString &name)
{
    QString key = name.toCaseFolded();
    while (key.endsWith(QLatin1Char(' ')))
        key.chop(1);
    return key;
}

// One entry per group: a group split by spelling shows twice.
QString text(const Counts &counts)
{
    QStringList out;
    for (const auto &[name, cases] : counts)
        out << folded(name) + QLatin1Char('=') + QString::number(cases);
    out.sort();
    return out.join(QStringLiteral(", "));
}

Counts createdBy(const QString &column, const Period &p, const QString &engineer)
{
    QVariantList values = period(p);
    if (!engineer.isEmpty())
        values << engineer;
    QMap<QString, qint64> merged;   // NULL and '' are one entry, as the pages show them
    for (const QVariantList &row : adminRows(QStringLiteral("select %1, count(*) from Ticket where issueCreateTime >= ? "
                                                            "and issueCreateTime < ?%2 group by 1")
                                                 .arg(column, engineer.isEmpty() ? QString()
                                                                                 : QStringLiteral(" and itEngineer = ?")),
                                             values))
        merged[keyText(row.at(0))] += row.at(1).toLongLong();
    Counts result;
    for (auto it = merged.cbegin(); it != merged.cend(); ++it)
        result.append({it.key(), it.value()});
    return result;
}

QString text(const Spread &x)
{
    return QStringLiteral("%1/%2/%3").arg(x.count).arg(x.median.value_or(-1)).arg(x.p90.value_or(-1));
}

QString text(const PeriodSummary &s)
{
    return QStringLiteral("created %1 taken %2 closed %3 open %4 reopened %5 take %6 close %7")
        .arg(s.created).arg(s.taken).arg(s.closed).arg(s.openAtEnd).arg(s.reopened)
        .arg(text(s.toFirstTake), text(s.toClose));
}

QString text(const EngineerFigures &f)
{
    return QStringLiteral("taken %1 given %2 received %3 closed %4 close %5")
        .arg(f.taken).arg(f.given).arg(f.received).arg(f.closed).arg(text(f.toClose));
}

QString text(const EngineerRow &row)
{
    return text(EngineerFigures{row.taken, row.handedOverGiven, row.handedOverReceived, row.closed, row.toClose});
}

// Every period a report can show over the fixture, and more: runs of one to eight days
// (weeks and months are runs of days), the weeks, months and years, and five years.
QList<Period> periods()
{
    QList<Period> all;
    const QDate first(2023, 12, 24), last(2024, 1, 22);
    for (QDate day = first; day <= last; day = day.addDays(1))
        for (int length : {1, 2, 3, 5, 8})
            all << Period{PeriodKind::Week, day, day.addDays(length)};
    for (QDate day = first; day <= last; day = day.addDays(7))
        all << periodContaining(PeriodKind::Week, day);
    for (const QDate day : {QDate(2023, 12, 1), QDate(2024, 1, 1)})
        all << periodContaining(PeriodKind::Month, day);
    const QDate today = QDate::currentDate();
    for (const QDate day : {QDate(2023, 1, 1), QDate(2024, 1, 1), today})
        all << periodContaining(PeriodKind::Year, day) << periodContaining(PeriodKind::Week, today)
            << periodContaining(PeriodKind::Month, today);
    Period five = periodContaining(PeriodKind::Year, today);
    five.first = five.first.addYears(-4);
    all << five << Period{PeriodKind::Year, QDate(2023, 1, 1), today.addYears(1)};
    return all;
}

const QStringList kEngineers = {QString(), QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("max")};

} // namespace

// Reports read finished days from the kept rows and the rest from the history. Over a
// history with every edge those rows must get right, each figure is compared with the
// same figure read from every history row, after the days were filled in one go, topped
// up from a day in the middle, and after rows arrived late for days already kept.
//   P created 12-30; ann takes it, closes it on the year's last second, reopens it on the
//     next year's first, closes it again 01-02 (two closes, two weeks, two years), reopens
//     it 01-03; bob takes it 01-03 and closes it 01-09; it is reopened and closed today.
//   Q created 01-05; ann takes it, hands it to bob 01-06, bob hands it back on Sunday's last
//     second, ann closes it on Monday's first.
//   R created on the year's last second; bob takes it, then ann; ann closes, reopens and
//     closes it in one second (two closes just as long).
//   S has no create time: closed 01-04 and 01-10 (times counted as 0).
//   U created 01-15, closed 01-16, its create time then moved a day on and closed again
//     01-18: the later close is the shorter, so the case's time to close is the first's.
//   V created today, taken and put on hold today.
//   W created 12-20 and taken; then its type, level and department become other spellings
//     of P's and Q's ("printer ", "1 ", "hr") and its create time moves into January; X has no type,
//     level or department, Y the empty ones (two groups in the plain grouping, one name).
class TestReportDays : public QObject
{
    Q_OBJECT

    qlonglong p = 0, q = 0, r = 0, s = 0, u = 0;

    void compareAll(const char *state)
    {
        int compared = 0;
        for (const Period &period : periods()) {
            for (const QString &engineer : kEngineers) {
                for (auto direction : {ReportSource::Direction::FromStart, ReportSource::Direction::FromNow}) {
                    ReportSource source(QSqlDatabase::database());
                    source.setDirection(direction);
                    const auto found = source.summary(period, engineer);
                    QVERIFY2(found, qPrintable(source.lastError()));
                    const PeriodSummary expected = fromHistory(period, engineer);
                    QVERIFY2(text(*found) == text(expected),
                             qPrintable(QStringLiteral("%1, %2 to %3, %4: %5, history says %6")
                                            .arg(QLatin1String(state), period.first.toString(Qt::ISODate),
                                                 period.end.toString(Qt::ISODate), engineer, text(*found),
                                                 text(expected))));
                    ++compared;
                }
            }
            for (const QString &engineer : kEngineers) {
                ReportSource source(QSqlDatabase::database());
                const auto found = source.breakdowns(period, engineer);
                QVERIFY2(found, qPrintable(source.lastError()));
                const QString where = QStringLiteral("%1, %2 to %3, %4: ")
                                          .arg(QLatin1String(state), period.first.toString(Qt::ISODate),
                                               period.end.toString(Qt::ISODate), engineer);
                QCOMPARE(where + text(found->byType), where + text(createdBy(QStringLiteral("issueType"), period, engineer)));
                QCOMPARE(where + text(found->byLevel), where + text(createdBy(QStringLiteral("issueLevel"), period, engineer)));
                QCOMPARE(where + text(found->byDepartment),
                         where + text(createdBy(QStringLiteral("employeeDepartment"), period, engineer)));
            }
            compareSupport(period);
            if (QTest::currentTestFailed())
                return;
        }
        // Charts: days of each week and month, months of each year.
        for (const Period &period : periods()) {
            if (!(period == periodContaining(period.kind, period.first)))
                continue;
            for (const QString &engineer : kEngineers) {
                ReportSource source(QSqlDatabase::database());
                const auto series = source.series(period, engineer);
                QVERIFY2(series, qPrintable(source.lastError()));
                QList<qint64> closed;
                for (const SeriesPoint &point : *series)
                    closed << point.closed;
                QCOMPARE(closed, closedSeries(period, engineer));
            }
        }
        QVERIFY(compared > 1000);
    }

    // The support report's rows and team line against the history.
    void compareSupport(const Period &period)
    {
        ReportSource source(QSqlDatabase::database());
        const auto support = source.support(period);
        QVERIFY2(support, qPrintable(source.lastError()));
        QHash<QString, EngineerRow> rows;
        for (const EngineerRow &row : support->engineers)
            rows.insert(row.engineer, row);
        for (const QString &engineer : kEngineers.mid(1))
            QCOMPARE(engineer + QLatin1Char(' ') + text(rows.value(engineer)),
                     engineer + QLatin1Char(' ') + text(engineerFromHistory(period, engineer)));
        const PeriodSummary team = fromHistory(period, QString());
        QCOMPARE(support->team.taken, team.taken);
        QCOMPARE(support->team.closed, team.closed);
        QCOMPARE(text(support->team.toClose), text(team.toClose));
    }

    // The days a report may take from the kept rows: all but today.
    void expectDaysKept()
    {
        QCOMPARE(adminScalar(QStringLiteral("select filledThrough from CaseReportState")).toDate(),
                 adminScalar(QStringLiteral("select curdate()")).toDate());
        QVERIFY(number(QStringLiteral("select count(*) from CaseReportDay where day < '2024-02-01'"), {}) > 20);
        QVERIFY(number(QStringLiteral("select count(*) from CaseReportTime where day < '2024-02-01'"), {}) > 5);
    }

private slots:
    void initTestCase()
    {
        startWithTeam();

        p = create("2023-12-30 10:00:00", "IT", "Printer", "2");
        take("2023-12-30 11:00:00", p, "ann");
        close("2023-12-31 23:59:59", p, "ann");
        setStatus("2024-01-01 00:00:00", p, "ann", "Open");
        close("2024-01-02 10:00:00", p, "ann");
        setStatus("2024-01-03 08:00:00", p, "ann", "Open");
        take("2024-01-03 09:00:00", p, "bob");
        close("2024-01-09 12:00:00", p, "bob");

        r = create("2023-12-31 23:59:59", "HR", "Network", "1");
        take("2024-01-01 00:00:01", r, "bob");
        take("2024-01-02 09:00:00", r, "ann");
        close("2024-01-02 15:00:00", r, "ann");
        setStatus("2024-01-02 15:00:00", r, "ann", "Open");
        close("2024-01-02 15:00:00", r, "ann");

        s = create("2024-01-04 08:00:00", "IT", "Email", "3");
        QVERIFY(adminExec(QStringLiteral("update Ticket set issueCreateTime = null where id = ?"), {s}));
        close("2024-01-04 09:00:00", s, "bob");
        setStatus("2024-01-05 09:00:00", s, "bob", "Hold");
        close("2024-01-10 09:00:00", s, "bob");

        q = create("2024-01-05 09:00:00", "HR", "Printer", "1");
        take("2024-01-05 09:30:00", q, "ann");
        handover("2024-01-06 10:00:00", q, "ann", "bob");
        handover("2024-01-07 23:59:59", q, "bob", "ann");
        close("2024-01-08 00:00:00", q, "ann");

        u = create("2024-01-15 10:00:00", "IT", "Printer", "4");
        take("2024-01-15 11:00:00", u, "ann");
        close("2024-01-16 10:00:00", u, "ann");
        setStatus("2024-01-17 10:00:00", u, "ann", "Hold");
        QVERIFY(adminExec(QStringLiteral("update Ticket set issueCreateTime = '2024-01-16 10:00:00' where id = ?"), {u}));
        close("2024-01-18 09:00:00", u, "ann");

        const qlonglong w = create("2023-12-20 09:00:00", "IT", "Email", "2");
        take("2023-12-20 10:00:00", w, "bob");
        QVERIFY(adminExec(QStringLiteral("update Ticket set issueType = 'printer ', issueLevel = '1 ', "
                                         "employeeDepartment = 'hr' where id = ?"), {w}));
        QVERIFY(adminExec(QStringLiteral("update Ticket set issueCreateTime = '2024-01-20 09:00:00' where id = ?"), {w}));
        const qlonglong x = create("2024-01-21 09:00:00", "IT", "Printer", "2");
        QVERIFY(adminExec(QStringLiteral("update Ticket set issueType = null, issueLevel = null, "
                                         "employeeDepartment = null where id = ?"), {x}));
        take("2024-01-21 10:00:00", x, "max");
        create("2024-01-21 11:00:00", "", "", "");

        // Today: P reopened and closed again, V created and put on hold.
        setStatus(QString(), p, "bob", "Open");
        close(QString(), p, "bob");
        const qlonglong v = create(QString(), "IT", "Printer", "2");
        take(QString(), v, "bob");
        setStatus(QString(), v, "bob", "Hold");
        endWrites();
    }

    void keptDaysMatchTheHistory()
    {
        compareAll("filled in one go");
        expectDaysKept();
    }

    void toppedUpFromAMiddleDay()
    {
        // As if the last top-up had run on 2024-01-06.
        QVERIFY(adminExec(QStringLiteral("delete from CaseReportDay where day >= '2024-01-06'")));
        QVERIFY(adminExec(QStringLiteral("delete from CaseReportTime where day >= '2024-01-06'")));
        QVERIFY(adminExec(QStringLiteral("update CaseReportState set filledThrough = '2024-01-06', "
                                         "filledId = (select max(id) from CaseHistory)")));
        compareAll("topped up from 2024-01-06");
        expectDaysKept();
    }

    void rowsDatedInKeptDays()
    {
        // Written with the clock set back: Q is reopened and closed again on 01-03 (before
        // its creation) and R handed over on 01-20, all after those days were kept.
        setStatus("2024-01-03 12:00:00", q, "ann", "Open");
        close("2024-01-03 13:00:00", q, "bob");
        handover("2024-01-20 10:00:00", r, "bob", "max");
        endWrites();
        compareAll("rows written late");
        expectDaysKept();
    }

    void onlyTheProcedureWritesTheKeptDays()
    {
        QSqlQuery query(QSqlDatabase::database());
        QVERIFY(!query.exec(QStringLiteral("insert into CaseReportDay (day, kind, engineerBefore, engineer, events) "
                                           "values ('2024-01-01', 'taken', '', 'ann', 100)")));
        QVERIFY(!query.exec(QStringLiteral("update CaseReportState set filledThrough = '1000-01-01'")));
        QVERIFY(!query.exec(QStringLiteral("delete from CaseReportTime")));
        QVERIFY(!query.exec(QStringLiteral("update CaseReportTimeMonth set events = events + 1")));
        QVERIFY2(query.exec(QStringLiteral("call TopUpCaseReportDays()")), qPrintable(query.lastError().text()));
    }

    // Durations over small histories, each against the figures read from every history
    // row: the team's and each engineer's time to first take and to close, in a summary and
    // in the support report. A script line is "case verb time [engineer [engineer]]".
    void durationsAgreeWithTheHistory_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("end");
        const QDate monday(2024, 3, 4), nextMonday(2024, 3, 11);
        QTest::newRow("one case") << QStringLiteral("A create 2024-03-05 09:00:00\n"
                                                    "A take 2024-03-05 09:17:31 ann\n"
                                                    "A close 2024-03-05 11:02:07 ann")
                                  << monday << nextMonday;
        QTest::newRow("ties") << QStringLiteral("A create 2024-03-05 09:00:00\nA take 2024-03-05 10:00:00 ann\n"
                                                "A close 2024-03-05 11:00:00 ann\n"
                                                "B create 2024-03-06 09:00:00\nB take 2024-03-06 10:00:00 ann\n"
                                                "B close 2024-03-06 11:00:00 ann\n"
                                                "C create 2024-03-07 09:00:00\nC take 2024-03-07 10:00:00 bob\n"
                                                "C close 2024-03-07 11:00:00 bob\n"
                                                "D create 2024-03-07 09:00:00\nD take 2024-03-07 09:00:01 bob\n"
                                                "D close 2024-03-09 09:00:00 bob")
                              << monday << nextMonday;
        // Medians between two ranks, and a 90th percentile between the last two.
        QTest::newRow("even counts") << QStringLiteral("A create 2024-03-04 08:00:00\nA take 2024-03-04 08:01:00 ann\n"
                                                       "A close 2024-03-04 09:00:00 ann\n"
                                                       "B create 2024-03-04 08:00:00\nB take 2024-03-04 08:03:00 ann\n"
                                                       "B close 2024-03-04 10:00:01 ann\n"
                                                       "C create 2024-03-05 08:00:00\nC take 2024-03-05 12:00:00 bob\n"
                                                       "C close 2024-03-05 12:00:03 bob\n"
                                                       "D create 2024-03-05 08:00:00\nD take 2024-03-06 08:00:00 bob\n"
                                                       "D close 2024-03-08 16:00:00 bob")
                                     << monday << nextMonday;
        // A case closed, reopened and closed again counts once, with its longest close;
        // another's second close falls in the next week, where it counts alone.
        QTest::newRow("reopen") << QStringLiteral("A create 2024-03-04 09:00:00\nA take 2024-03-04 09:05:00 ann\n"
                                                  "A close 2024-03-04 10:00:00 ann\nA open 2024-03-05 08:00:00 ann\n"
                                                  "A close 2024-03-06 15:30:00 ann\n"
                                                  "B create 2024-03-07 09:00:00\nB take 2024-03-07 09:30:00 bob\n"
                                                  "B close 2024-03-07 10:00:00 bob\nB open 2024-03-08 09:00:00 bob\n"
                                                  "B take 2024-03-08 09:10:00 ann\nB close 2024-03-11 09:00:00 ann\n"
                                                  "C create 2024-03-08 09:00:00\nC take 2024-03-08 09:00:00 max\n"
                                                  "C close 2024-03-08 09:45:00 max")
                                << monday << nextMonday;
        // The close is the receiver's; the giver keeps only his take.
        QTest::newRow("handover") << QStringLiteral("A create 2024-03-04 09:00:00\nA take 2024-03-04 09:20:00 ann\n"
                                                    "A handover 2024-03-04 12:00:00 ann bob\n"
                                                    "A hold 2024-03-04 13:00:00 bob\nA open 2024-03-05 13:00:00 bob\n"
                                                    "A close 2024-03-05 17:00:00 bob\n"
                                                    "B create 2024-03-06 09:00:00\nB take 2024-03-06 09:01:00 bob\n"
                                                    "B handover 2024-03-06 09:02:00 bob ann\n"
                                                    "B close 2024-03-06 09:03:00 ann")
                                  << monday << nextMonday;
        QTest::newRow("empty week") << QStringLiteral("A create 2024-03-01 09:00:00\nA take 2024-03-01 09:20:00 ann\n"
                                                      "A close 2024-03-02 17:00:00 ann\n"
                                                      "B create 2024-03-12 09:00:00\nB take 2024-03-12 09:20:00 ann\n"
                                                      "B close 2024-03-12 17:00:00 ann")
                                    << monday << nextMonday;
        QTest::newRow("across the year's end")
            << QStringLiteral("A create 2023-12-31 22:00:00\nA take 2023-12-31 23:30:00 ann\n"
                              "A close 2024-01-01 01:00:00 ann\n"
                              "B create 2023-12-29 10:00:00\nB take 2023-12-29 10:00:30 bob\n"
                              "B close 2023-12-30 10:00:00 bob\n"
                              "C create 2023-12-31 23:59:59\nC take 2024-01-01 00:00:00 bob\n"
                              "C close 2024-01-02 00:00:00 bob\n"
                              "D create 2023-12-20 08:00:00\nD take 2023-12-20 08:10:00 max\n"
                              "D close 2024-01-03 08:00:00 max")
            << QDate(2023, 12, 30) << QDate(2024, 1, 3);
        // Whole months read from the kept month counts, the days at both ends from the rows:
        // lengths within one bucket (about three hours: 17-minute buckets) and either side of
        // its edges, a case closed in February and again in March (it counts once, with the
        // longer close), a close a second before and one on the period's end.
        QTest::newRow("months and the days around them")
            << QStringLiteral("A create 2024-02-27 09:00:00\nA take 2024-02-27 09:00:40 ann\n"
                              "A close 2024-02-27 12:00:00 ann\n"
                              "B create 2024-02-28 09:00:00\nB take 2024-02-28 09:02:00 ann\n"
                              "B close 2024-02-28 12:00:01 ann\nB open 2024-03-01 08:00:00 ann\n"
                              "B close 2024-03-01 09:00:00 bob\n"
                              "C create 2024-03-10 09:00:00\nC take 2024-03-10 09:02:01 bob\n"
                              "C close 2024-03-10 11:59:59 bob\n"
                              "D create 2024-03-20 09:00:00\nD take 2024-03-20 09:01:59 ann\n"
                              "D close 2024-03-20 12:16:59 ann\n"
                              "E create 2024-03-31 20:00:00\nE take 2024-03-31 20:16:00 max\n"
                              "E close 2024-03-31 23:00:00 max\n"
                              "F create 2024-04-02 09:00:00\nF take 2024-04-02 09:17:04 ann\n"
                              "F close 2024-04-02 12:17:04 ann\n"
                              "G create 2024-04-03 09:00:00\nG take 2024-04-03 09:00:00 bob\n"
                              "G close 2024-04-03 23:59:59 bob\n"
                              "H create 2024-04-04 09:00:00\nH take 2024-04-04 09:30:00 bob\n"
                              "H close 2024-04-04 12:00:00 bob")
            << QDate(2024, 2, 27) << QDate(2024, 4, 4);
    }
    void durationsAgreeWithTheHistory()
    {
        QFETCH(QString, script);
        QFETCH(QDate, first);
        QFETCH(QDate, end);
        startWithTeam();
        QHash<QString, qlonglong> cases;
        for (const QString &line : script.split(QLatin1Char('\n'))) {
            const QStringList w = line.split(QLatin1Char(' '));
            QVERIFY2(w.size() >= 4, qPrintable(line));
            const QString time = w.at(2) + QLatin1Char(' ') + w.at(3);
            const QString verb = w.at(1);
            if (verb == QLatin1String("create"))
                cases.insert(w.at(0), create(time, QStringLiteral("IT"), QStringLiteral("Printer"), QStringLiteral("2")));
            else if (verb == QLatin1String("take"))
                take(time, cases.value(w.at(0)), w.at(4));
            else if (verb == QLatin1String("handover"))
                handover(time, cases.value(w.at(0)), w.at(4), w.at(5));
            else if (verb == QLatin1String("hold"))
                setStatus(time, cases.value(w.at(0)), w.at(4), QStringLiteral("Hold"));
            else if (verb == QLatin1String("open"))
                setStatus(time, cases.value(w.at(0)), w.at(4), QStringLiteral("Open"));
            else if (verb == QLatin1String("close"))
                close(time, cases.value(w.at(0)), w.at(4));
            else
                QFAIL(qPrintable(line));
        }
        endWrites();
        QVERIFY(adminExec(QStringLiteral("call RefillCaseReportDays()")));

        const Period period{PeriodKind::Week, first, end};
        ReportSource source(QSqlDatabase::database());
        for (const QString &engineer : kEngineers) {
            const auto found = source.summary(period, engineer);
            QVERIFY2(found, qPrintable(source.lastError()));
            QCOMPARE(engineer + QLatin1Char(' ') + text(*found), engineer + QLatin1Char(' ') + text(fromHistory(period, engineer)));
        }
        compareSupport(period);
    }
};

QTEST_MAIN(TestReportDays)
#include "tst_report_days.moc"
