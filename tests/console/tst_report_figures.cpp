/*
 * Checks the report figures against a history of five cases whose results can be worked out by
 * hand. The setup writes the events through the fixture and keeps the case ids; the tests then
 * only read, each through a fresh ReportSource on the default connection. Summaries, series,
 * breakdowns, the support table and the statistics are different views of the same events, so a
 * change to the history shifts expected values in several tests at once. The last test uses a
 * connection of its own that can't be opened.
 */
#include "report_source.h"
#include "report_history_fixture.h"
#include "test_database.h"

#include <QtTest>

// The data tables carry these types as columns, and Qt Test stores such values in a QVariant,
// which needs them registered.
Q_DECLARE_METATYPE(quillon::reports::Period)
Q_DECLARE_METATYPE(quillon::reports::PeriodSummary)

using namespace quillon::reports;
using testsupport::adminExec;
using testsupport::adminScalar;
using namespace reportfixture;

namespace {

// Any day of the week will do. The summary rows use January 1, 3 and 7 for the same week, so its
// first and last day are covered as well.
Period week(int y, int m, int d) { return periodContaining(PeriodKind::Week, QDate(y, m, d)); }
Period year(int y) { return periodContaining(PeriodKind::Year, QDate(y, 6, 1)); }

// Times are in seconds. Median and 90th percentile are left out when there is nothing to measure,
// which differs from a measured time of zero.
Spread spread(int count, std::optional<double> median = {}, std::optional<double> p90 = {})
{
    return Spread{count, median, p90};
}

// Five of the arguments are plain numbers, so a swapped pair would compile. The order is created,
// taken, closed, open at end, reopened, and must stay that of the struct's fields.
PeriodSummary figures(qint64 created, qint64 taken, qint64 closed, qint64 openAtEnd, qint64 reopened,
                      Spread toFirstTake, Spread toClose)
{
    return PeriodSummary{created, taken, closed, openAtEnd, reopened, toFirstTake, toClose};
}

// Values such as 3240.1 have no exact binary form, so interpolated results are compared with a
// small tolerance.
bool near(double a, double b) { return std::abs(a - b) < 0.001; }

// Compares first whether both sides have a value and stops there if they differ. That is why
// looking at a alone is enough before both are dereferenced.
bool sameSpread(const Spread &a, const Spread &b)
{
    return a.count == b.count && a.median.has_value() == b.median.has_value()
        && (!a.median || near(*a.median, *b.median)) && (!a.p90 || near(*a.p90, *b.p90));
}

// Puts a whole summary on one line for the failure message. A missing median or percentile prints
// as -1, which no real duration here can be.
QString describe(const PeriodSummary &s)
{
    const auto text = [](const Spread &x) {
        return QStringLiteral("%1/%2/%3").arg(x.count).arg(x.median.value_or(-1)).arg(x.p90.value_or(-1));
    };
    return QStringLiteral("created %1 taken %2 closed %3 open %4 reopened %5 take %6 close %7")
        .arg(s.created).arg(s.taken).arg(s.closed).arg(s.openAtEnd).arg(s.reopened)
        .arg(text(s.toFirstTake), text(s.toClose));
}

} // namespace

// A small history with every edge the reports must get right, figures worked out by hand:
//   A created Sun 2023-12-31 23:59:59 (last second of a week and a year), IT/Printer/2;
//     ann takes it at the first second of 2024, closes it 2024-01-02 12:00:00.
//   B created 2024-01-03 09:00, HR/Network/1; ann takes 10:00, closes 01-04 09:00,
//     reopens 01-05 08:00, hands it to bob 01-06 10:00; bob closes it at 2024-01-08 00:00:00,
//     the first second of the next week.
//   C created Sun 2024-01-07 23:59:59, IT/Printer/1, never taken.
//   D created Mon 2024-01-08 00:00:00, IT/Printer/3; bob takes it 08:00.
//   E created 2023-12-20 10:00, IT/Printer/2; bob takes it 12-21 10:00, puts it on Hold 12-22.
class TestReportFigures : public QObject
{
    Q_OBJECT

    qlonglong a = 0, b = 0, c = 0, d = 0, e = 0;

private slots:
    // Leaves A and B closed, C and D open and E on hold, with B and E held by bob, D too, and C by
    // nobody. Events of one case are written in the order of their times, since each builds on the
    // state before it.
    void initTestCase()
    {
        startWithTeam();

        e = create("2023-12-20 10:00:00", "IT", "Printer", "2");
        take("2023-12-21 10:00:00", e, "bob");
        setStatus("2023-12-22 10:00:00", e, "bob", "Hold");
        a = create("2023-12-31 23:59:59", "IT", "Printer", "2");
        take("2024-01-01 00:00:00", a, "ann");
        close("2024-01-02 12:00:00", a, "ann");
        b = create("2024-01-03 09:00:00", "HR", "Network", "1");
        take("2024-01-03 10:00:00", b, "ann");
        close("2024-01-04 09:00:00", b, "ann");
        // Reopening is just a change of status back to Open. It keeps the case with ann until the
        // handover, so the reopening counts as hers.
        setStatus("2024-01-05 08:00:00", b, "ann", "Open");
        handover("2024-01-06 10:00:00", b, "ann", "bob");
        // A week runs up to, but not including, its last midnight. This close is therefore missing
        // from week 1, where B still counts as open.
        close("2024-01-08 00:00:00", b, "bob");
        c = create("2024-01-07 23:59:59", "IT", "Printer", "1");
        d = create("2024-01-08 00:00:00", "IT", "Printer", "3");
        take("2024-01-08 08:00:00", d, "bob");
        endWrites();
    }

    void periodSummaries_data()
    {
        QTest::addColumn<Period>("period");
        QTest::addColumn<QString>("engineer");
        QTest::addColumn<PeriodSummary>("expected");

        const Spread none = spread(0);
        // A 1 s and B 3600 s to their first take; A 129601 s and B 86400 s to their close in the week.
        const Spread weekTake = spread(2, 1800.5, 3240.1), weekClose = spread(2, 108000.5, 125280.9);
        // Percentiles are interpolated: with 1 s and 3600 s the 90th is 1 + 0.9 * 3599 = 3240.1.
        // Open at the end are B, C and E, since Hold counts as open. A was created the week before
        // and so is not among the two created.
        QTest::newRow("week 1 2024, team") << week(2024, 1, 3) << QString()
                                           << figures(2, 2, 2, 3, 1, weekTake, weekClose);
        // Taking, closing and reopening count for the engineer who did it, creation for the one
        // who has the case now. Ann therefore has two closes but no created case, as B has gone to
        // bob.
        QTest::newRow("week 1 2024, ann") << week(2024, 1, 1) << "ann" << figures(0, 2, 2, 0, 1, weekTake, weekClose);
        // B is bob's now; at the week's end he held B (reopened) and E (Hold).
        QTest::newRow("week 1 2024, bob") << week(2024, 1, 7) << "bob" << figures(1, 0, 0, 2, 0, none, none);
        // Open at the end are A, created in the last second, and E. E was taken before this week
        // began, so no take is counted.
        QTest::newRow("week 52 2023, team") << week(2023, 12, 31) << QString() << figures(1, 0, 0, 2, 0, none, none);
        // D is created and B closed at the first second of the next week.
        QTest::newRow("week 2 2024, team")
            << week(2024, 1, 8) << QString() << figures(1, 1, 1, 3, 0, spread(1, 28800, 28800), spread(1, 399600, 399600));
        // E was taken exactly one day after its creation, 86400 s. With a single value, median and
        // percentile are the same.
        QTest::newRow("year 2023, team") << year(2023) << QString()
                                         << figures(2, 1, 0, 2, 0, spread(1, 86400, 86400), none);
        // B counts once though closed twice; its time to close is to its last close.
        QTest::newRow("year 2024, team") << year(2024) << QString()
                                         << figures(3, 3, 2, 3, 1, spread(3, 3600, 23760), spread(2, 264600.5, 372600.1));
        // B's time to close runs from its creation on January 3 at 09:00 to January 8 at 00:00,
        // which is 111 hours or 399600 s. It is credited to bob, who closed it last.
        QTest::newRow("year 2024, bob") << year(2024) << "bob"
                                        << figures(2, 1, 1, 2, 0, spread(1, 28800, 28800), spread(1, 399600, 399600));
        QTest::newRow("year 2022, team") << year(2022) << QString() << figures(0, 0, 0, 0, 0, none, none);
        // The engineer max belongs to the team but has no events, which must give zeros and not an
        // error.
        QTest::newRow("nobody's week") << week(2024, 1, 3) << "max" << figures(0, 0, 0, 0, 0, none, none);
    }
    void periodSummaries()
    {
        QFETCH(Period, period);
        QFETCH(QString, engineer);
        QFETCH(PeriodSummary, expected);
        // Open-at-end worked out forwards from the first event and backwards from now must agree.
        for (auto direction : {ReportSource::Direction::FromStart, ReportSource::Direction::FromNow,
                               ReportSource::Direction::Nearer}) {
            ReportSource source(QSqlDatabase::database());
            source.setDirection(direction);
            // The result is empty when a query fails, so the server's error text is shown before
            // anything is dereferenced.
            const auto found = source.summary(period, engineer);
            QVERIFY2(found, qPrintable(source.lastError()));
            QVERIFY2(found->created == expected.created && found->taken == expected.taken
                         && found->closed == expected.closed && found->openAtEnd == expected.openAtEnd
                         && found->reopened == expected.reopened
                         && sameSpread(found->toFirstTake, expected.toFirstTake)
                         && sameSpread(found->toClose, expected.toClose),
                     qPrintable(describe(*found) + QStringLiteral(" expected ") + describe(expected)));
        }
    }

    void dailyAndMonthlySeries()
    {
        ReportSource source(QSqlDatabase::database());
        const auto days = source.series(week(2024, 1, 1));
        QVERIFY(days);
        // Days without events are part of the series too, so a week always gives seven points and
        // the position in the list is the weekday, Monday first.
        QCOMPARE(days->size(), 7);
        QList<qint64> created, closed;
        for (const SeriesPoint &p : *days) {
            created << p.created;
            closed << p.closed;
        }
        QCOMPARE(created, (QList<qint64>{0, 0, 1, 0, 0, 0, 1}));
        // A was closed on Tuesday and B on Thursday. B's second close falls on the Monday after
        // and must not appear here.
        QCOMPARE(closed, (QList<qint64>{0, 1, 0, 1, 0, 0, 0}));
        QCOMPARE(days->first().key, QStringLiteral("2024-01-01"));

        const auto months = source.series(year(2024), QStringLiteral("bob"));
        QVERIFY(months);
        QCOMPARE(months->size(), 12);
        QCOMPARE(months->first().key, QStringLiteral("2024-01"));
        QCOMPARE(months->first().created, 2);   // B and D are bob's now
        QCOMPARE(months->first().closed, 1);    // B, closed by bob
        // Spot checks that months without events, here February and December, are present and
        // filled with zeros.
        QCOMPARE(months->at(1).created + months->at(11).closed, 0);
    }

    void breakdownsOfCreatedCases()
    {
        ReportSource source(QSqlDatabase::database());
        const auto team = source.breakdowns(week(2024, 1, 1));
        QVERIFY(team);
        // B and C are the two cases created in this week; A came a second too early and D a second
        // too late.
        QCOMPARE(team->byType, (Counts{{"Network", 1}, {"Printer", 1}}));
        QCOMPARE(team->byLevel, (Counts{{"1", 2}}));
        QCOMPARE(team->byDepartment, (Counts{{"HR", 1}, {"IT", 1}}));
        const auto bob = source.breakdowns(year(2024), QStringLiteral("bob"));
        QVERIFY(bob);
        QCOMPARE(bob->byLevel, (Counts{{"1", 1}, {"3", 1}}));
    }

    void supportReportPerEngineer()
    {
        ReportSource source(QSqlDatabase::database());
        const auto report = source.support(week(2024, 1, 1));
        QVERIFY2(report, qPrintable(source.lastError()));
        // Indexed by name, so the checks don't depend on the order of the rows.
        QHash<QString, EngineerRow> rows;
        for (const EngineerRow &row : report->engineers)
            rows.insert(row.engineer, row);
        // Engineers without work get a row as well, and cases nobody has taken are gathered under
        // the name UnOwned.
        QCOMPARE(rows.keys().size(), 4);   // ann, bob, max and the unowned case C
        // Takes the age from the server's clock, as of a slightly later moment than the report
        // did. The comparisons below therefore allow five seconds of difference.
        const auto ageOf = [](qlonglong id) {
            return adminScalar("select timestampdiff(second, issueCreateTime, now()) from Ticket where id = ?", {id})
                .toLongLong();
        };

        const EngineerRow &ann = rows.value("ann");
        // Mixes two kinds of figures: taken, handed over and closed belong to the week, while
        // openNow is the state at the time of the query. Both of ann's cases are closed by now,
        // hence the 0.
        QCOMPARE((QList<qint64>{ann.taken, ann.handedOverGiven, ann.handedOverReceived, ann.closed, ann.openNow}),
                 (QList<qint64>{2, 1, 0, 2, 0}));
        QVERIFY(sameSpread(ann.toClose, spread(2, 108000.5, 125280.9)));
        QVERIFY(!ann.oldestOpenAge);

        const EngineerRow &bob = rows.value("bob");
        // B reached bob by handover, which counts as received and not as taken. Open now are D and
        // E, although D was created after the week asked for; E is the older one.
        QCOMPARE((QList<qint64>{bob.taken, bob.handedOverGiven, bob.handedOverReceived, bob.closed, bob.openNow}),
                 (QList<qint64>{0, 0, 1, 0, 2}));
        QVERIFY(qAbs(*bob.oldestOpenAge - ageOf(e)) <= 5);

        QCOMPARE(rows.value("UnOwned").openNow, 1);
        QVERIFY(qAbs(*rows.value("UnOwned").oldestOpenAge - ageOf(c)) <= 5);
        const EngineerRow &max = rows.value("max");
        QCOMPARE((QList<qint64>{max.taken, max.handedOverGiven, max.handedOverReceived, max.closed, max.openNow}),
                 (QList<qint64>{0, 0, 0, 0, 0}));
        // Without open cases there is no oldest age at all, so the value is missing instead of 0.
        QVERIFY(!max.oldestOpenAge && max.toClose.count == 0);

        const EngineerRow &team = report->team;
        // The team's three open cases are bob's D and E plus the unowned C. The week's figures are
        // those of ann, as bob took and closed nothing in it.
        QCOMPARE((QList<qint64>{team.taken, team.handedOverGiven, team.closed, team.openNow}),
                 (QList<qint64>{2, 1, 2, 3}));
        QVERIFY(sameSpread(team.toClose, spread(2, 108000.5, 125280.9)));
        QVERIFY(qAbs(*team.oldestOpenAge - ageOf(e)) <= 5);
    }

    // The report's open figures are the case lists' row counts for the same data.
    void openFiguresAgreeWithTheLists()
    {
        ReportSource source(QSqlDatabase::database());
        // Counting forwards derives the open figure from the events alone, so comparing it with
        // the status column of Ticket sets two separate records against each other.
        source.setDirection(ReportSource::Direction::FromStart);
        const auto now = source.serverNow();
        QVERIFY(now);
        // The current week is picked by the server's clock, so that all events lie before its end
        // and open-at-end means open now.
        const Period current = periodContaining(PeriodKind::Week, now->date());
        const auto team = source.summary(current);
        const auto bob = source.summary(current, QStringLiteral("bob"));
        QVERIFY(team && bob);
        QCOMPARE(team->openAtEnd, adminScalar("select count(*) from Ticket where issueStatus in ('Open', 'Hold')")
                                      .toLongLong());
        QCOMPARE(bob->openAtEnd, adminScalar("select count(*) from Ticket where itEngineer = 'bob' "
                                             "and issueStatus in ('Open', 'Hold')")
                                     .toLongLong());
        QCOMPARE(team->openAtEnd, source.support(current)->team.openNow);
    }

    void caseStatistics_data()
    {
        QTest::addColumn<Period>("period");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");   // -1: one dimension
        QTest::addColumn<QStringList>("rowKeys");
        QTest::addColumn<QStringList>("columnKeys");
        QTest::addColumn<QList<QList<qint64>>>("counts");

        // With one dimension the table has a single column headed Cases. B counts as Closed
        // although it was open when the week ended, so the current status is what is grouped.
        QTest::newRow("week by status") << week(2024, 1, 1) << int(Dimension::Status) << -1
                                        << QStringList{"Closed", "Open"} << QStringList{"Cases"}
                                        << QList<QList<qint64>>{{1}, {1}};
        // The outer list is rows, the inner one columns. UnOwned has C at level 1 and nothing at
        // level 3, so a combination without cases is filled with 0; bob has B at level 1 and D at
        // level 3.
        QTest::newRow("year by engineer and level")
            << year(2024) << int(Dimension::Engineer) << int(Dimension::Level) << QStringList{"UnOwned", "bob"}
            << QStringList{"1", "3"} << QList<QList<qint64>>{{1, 0}, {1, 1}};
        QTest::newRow("year by month and department")
            << year(2023) << int(Dimension::Month) << int(Dimension::Department) << QStringList{"2023-12"}
            << QStringList{"IT"} << QList<QList<qint64>>{{2}};
        // With no cases the rows are empty but the column heading stays, and the call still
        // succeeds.
        QTest::newRow("empty year") << year(2020) << int(Dimension::CaseType) << -1 << QStringList{}
                                    << QStringList{"Cases"} << QList<QList<qint64>>{};
    }
    void caseStatistics()
    {
        QFETCH(Period, period);
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(QStringList, rowKeys);
        QFETCH(QStringList, columnKeys);
        QFETCH(QList<QList<qint64>>, counts);
        ReportSource source(QSqlDatabase::database());
        // Dimensions travel through the data table as plain ints, which leaves -1 free to mean
        // that there is no second one.
        const auto table = source.statistics(period, Dimension(rows),
                                             columns < 0 ? std::nullopt : std::optional(Dimension(columns)));
        QVERIFY2(table, qPrintable(source.lastError()));
        QCOMPARE(table->rows, rowKeys);
        QCOMPARE(table->columns, columnKeys);
        QCOMPARE(table->counts, counts);
    }

    void aFailingServerIsAnError()
    {
        // Registered under its own name, so the default connection the other tests use stays as it
        // is. The test counts on no database server listening on the port set below.
        QSqlDatabase broken = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("broken"));
        broken.setHostName(QStringLiteral("127.0.0.1"));
        broken.setPort(1);
        ReportSource source(broken);
        // An unreachable server must give an empty result with an error text, not a summary full
        // of zeros that would look like a quiet week.
        QVERIFY(!source.summary(week(2024, 1, 1)));
        QVERIFY(!source.lastError().isEmpty());
    }
};

QTEST_MAIN(TestReportFigures)
#include "tst_report_figures.moc"
