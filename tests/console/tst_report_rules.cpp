/*
 * Checks the calculations behind reports and export with fixed inputs, with no window or database
 * involved. Most tests are table-driven: a _data() function fills rows and the function of the
 * same name runs once per row. Periods are checked together with their neighbours and buckets, and
 * spreads are computed along two paths that must agree. CSV cells, CSV records and cross tables
 * are compared with exact expected output.
 */
#include "csv_format.h"
#include "report_data.h"
#include "report_period.h"

#include <QtTest>

using namespace quillon::reports;

// Lets addColumn() and QFETCH carry a PeriodKind inside a QVariant. The macro has to stand outside
// any namespace, hence the full name.
Q_DECLARE_METATYPE(quillon::reports::PeriodKind)

// The pure rules under the reports and the export: periods, percentiles, CSV cells.
class TestReportRules : public QObject
{
    Q_OBJECT

private slots:
    // The end column is the first day after the period, not its last day. A week label prints the
    // last day instead, so an end of 2024-01-08 appears as "to 2024-01-07".
    void periods_data()
    {
        QTest::addColumn<PeriodKind>("kind");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QString>("label");

        QTest::newRow("sunday belongs to the week before")
            << PeriodKind::Week << QDate(2024, 1, 7) << QDate(2024, 1, 1) << QDate(2024, 1, 8)
            << "Week 1 2024 (2024-01-01 to 2024-01-07)";
        QTest::newRow("monday starts a week")
            << PeriodKind::Week << QDate(2024, 1, 8) << QDate(2024, 1, 8) << QDate(2024, 1, 15)
            << "Week 2 2024 (2024-01-08 to 2024-01-14)";
        // ISO weeks: 2024-12-30 is in week 1 of 2025, 2021-01-03 in week 53 of 2020.
        QTest::newRow("week across new year")
            << PeriodKind::Week << QDate(2025, 1, 1) << QDate(2024, 12, 30) << QDate(2025, 1, 6)
            << "Week 1 2025 (2024-12-30 to 2025-01-05)";
        // An ISO week belongs to the year of its Thursday. Here that is 2020-12-31, so the label
        // says 2020 although the day asked for is in 2021.
        QTest::newRow("week 53") << PeriodKind::Week << QDate(2021, 1, 3) << QDate(2020, 12, 28)
                                 << QDate(2021, 1, 4) << "Week 53 2020 (2020-12-28 to 2021-01-03)";
        QTest::newRow("leap february") << PeriodKind::Month << QDate(2024, 2, 29) << QDate(2024, 2, 1)
                                       << QDate(2024, 3, 1) << "February 2024";
        // The end of a December period has to roll over into January of the next year.
        QTest::newRow("december") << PeriodKind::Month << QDate(2023, 12, 31) << QDate(2023, 12, 1)
                                  << QDate(2024, 1, 1) << "December 2023";
        QTest::newRow("year") << PeriodKind::Year << QDate(2023, 12, 31) << QDate(2023, 1, 1) << QDate(2024, 1, 1)
                              << "2023";
    }
    void periods()
    {
        QFETCH(PeriodKind, kind);
        QFETCH(QDate, day);
        QFETCH(QDate, first);
        QFETCH(QDate, end);
        QFETCH(QString, label);
        const Period p = periodContaining(kind, day);
        QCOMPARE(p.first, first);
        QCOMPARE(p.end, end);
        QCOMPARE(periodLabel(p), label);
        // Both bounds are midnights, and the end is the start of the next period. A query should
        // therefore include the start and exclude the end, or a case stamped exactly at midnight
        // would count twice.
        QCOMPARE(periodStartText(p), first.toString(Qt::ISODate) + " 00:00:00");
        QCOMPARE(periodEndText(p), end.toString(Qt::ISODate) + " 00:00:00");
        // Stepping back and forth lands on the same period; neighbours touch without a gap.
        QCOMPARE(nextPeriod(previousPeriod(p)), p);
        QCOMPARE(previousPeriod(p).end, p.first);
        QCOMPARE(nextPeriod(p).first, p.end);
        const QList<Bucket> buckets = periodBuckets(p);
        // A year is split into 12 months, a week or month into days: 7 for a week, 29 for February
        // 2024. The keys follow suit, "2023-01" for a month and "2024-02-01" for a day.
        QCOMPARE(buckets.size(), kind == PeriodKind::Year ? 12 : int(first.daysTo(end)));
        QCOMPARE(buckets.first().key, kind == PeriodKind::Year ? first.toString("yyyy-MM") : first.toString(Qt::ISODate));
    }

    // Percentiles are interpolated at position (n - 1) * p of the sorted values, counted from 0.
    // For the ten values p90 lies at 9 * 0.9 = 8.1, a tenth of the way from 9 to 100, which gives
    // 18.1. For {1, 3600} the median lies at 0.5, which gives 1800.5.
    void spreads_data()
    {
        QTest::addColumn<QList<qint64>>("seconds");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("median");   // -1: none
        QTest::addColumn<double>("p90");
        QTest::newRow("none") << QList<qint64>{} << 0 << -1.0 << -1.0;
        QTest::newRow("one") << QList<qint64>{42} << 1 << 42.0 << 42.0;
        QTest::newRow("two, unsorted") << QList<qint64>{3600, 1} << 2 << 1800.5 << 3240.1;
        QTest::newRow("odd") << QList<qint64>{30, 10, 20} << 3 << 20.0 << 28.0;
        QTest::newRow("ten") << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 100} << 10 << 5.5 << 18.1;
        // Repeats: ranks inside and across runs of one value.
        QTest::newRow("repeats") << QList<qint64>{5, 5, 5, 9, 9, 1, 5, 9, 9, 9, 9} << 11 << 9.0 << 9.0;
        // The median position is 3 * 0.5 = 1.5 in {3, 3, 7, 7}, halfway between the two runs, so
        // 5. The p90 position of 2.7 has a 7 on both sides.
        QTest::newRow("a rank between two runs") << QList<qint64>{7, 7, 3, 3} << 4 << 5.0 << 7.0;
    }
    void spreads()
    {
        QFETCH(QList<qint64>, seconds);
        QFETCH(int, count);
        QFETCH(double, median);
        QFETCH(double, p90);
        // The same durations as a list and as the four ranked values the server picks.
        QList<qint64> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        SpreadRanks ranks;
        ranks.count = sorted.size();
        // An empty list has no ranks to look up, and at() needs a valid index, so the four values
        // stay unset and count 0 alone stands for "none".
        if (!sorted.isEmpty()) {
            // These two hide the expected doubles of the same name inside this block. The ranks
            // index the sorted list from 0: with ten values p90 needs ranks 8 and 9.
            const RankPair median = ranksOf(ranks.count, 0.5), p90 = ranksOf(ranks.count, 0.9);
            ranks.medianBelow = sorted.at(median.below);
            ranks.medianAbove = sorted.at(median.above);
            ranks.p90Below = sorted.at(p90.below);
            ranks.p90Above = sorted.at(p90.above);
        }
        // The list goes in unsorted, so spreadOf() must cope with any order. The ranked form gets
        // just the four values and the count, from which it has to find the fraction between below
        // and above.
        for (const Spread &s : {spreadOf(seconds), spreadOf(ranks)}) {
            QCOMPARE(s.count, count);
            // Durations are not negative, so the -1 in the data can only mean that no median is
            // expected. Median and p90 are present or absent together, which is why one check
            // covers both.
            QCOMPARE(s.median.has_value(), median >= 0);
            if (s.median) {
                QVERIFY(qAbs(*s.median - median) < 1e-9);
                QVERIFY(qAbs(*s.p90 - p90) < 1e-9);
            }
        }
    }

    // 3723 s is 1 * 3600 + 2 * 60 + 3. From 86400 s on a day count is put in front: 129601 - 86400
    // = 43201 s, which is 12:00:01.
    void durations_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds") << 59.4 << "00:00:59";
        QTest::newRow("hours") << 3723.0 << "01:02:03";
        QTest::newRow("days") << 129601.0 << "1 d 12:00:01";
    }
    void durations()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(durationText(seconds), text);
        // A missing value, such as the median of an empty spread, is shown as a dash rather than
        // as zero time.
        QCOMPARE(durationText(std::nullopt), QStringLiteral("-"));
    }

    // Two rules combine here. A cell starting with =, +, -, @, tab or carriage return gets an
    // apostrophe in front, so that a spreadsheet takes it as text. A cell holding a comma, a quote
    // or a line break is put in quotes, with inner quotes doubled.
    void csvCells_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "Printer jams" << "Printer jams";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("comma") << "a,b" << "\"a,b\"";
        QTest::newRow("quote") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
        QTest::newRow("line break") << "one\ntwo" << "\"one\ntwo\"";
        QTest::newRow("carriage return inside") << "one\r\ntwo" << "\"one\r\ntwo\"";
        // The apostrophe ends up inside the quotes, so it has to be added before the cell is
        // quoted.
        QTest::newRow("formula") << "=HYPERLINK(\"x\")" << "\"'=HYPERLINK(\"\"x\"\")\"";
        QTest::newRow("plus") << "+1" << "'+1";
        QTest::newRow("minus") << "-2+3" << "'-2+3";
        QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
        // A tab calls for the apostrophe but not for quotes; the carriage return in the next row
        // calls for both.
        QTest::newRow("tab") << "\t=1" << "'\t=1";
        QTest::newRow("leading carriage return") << "\r=1" << "\"'\r=1\"";
        QTest::newRow("formula sign later") << "a=b" << "a=b";
        QTest::newRow("non-latin") << "打印机，坏了" << "打印机，坏了";
    }
    void csvCells()
    {
        QFETCH(QString, cell);
        QFETCH(QString, written);
        QCOMPARE(csvField(cell), written);
    }

    void csvRecords()
    {
        // An empty last field still leaves its comma, so each record keeps the same number of
        // fields. Records end in CR LF and are encoded as UTF-8, where é takes the two bytes C3
        // A9.
        QCOMPARE(csvRecord({"ID Num", "Remark", ""}), QByteArray("ID Num,Remark,\r\n"));
        QCOMPARE(csvRecord({"é", "x,y"}), QByteArray("\xC3\xA9,\"x,y\"\r\n"));
    }

    void crossTabs()
    {
        // Entries are row, column and count, given out of order. Rows and columns come back
        // sorted, and counts is indexed by row, then column: HR has nothing under "2", so its line
        // is {1, 0}. The total is 3 + 1 + 2 = 6.
        const CrossTab two = crossTabOf({{"IT", "2", 3}, {"HR", "1", 1}, {"IT", "1", 2}}, true);
        QCOMPARE(two.rows, (QStringList{"HR", "IT"}));
        QCOMPARE(two.columns, (QStringList{"1", "2"}));
        QCOMPARE(two.counts, (QList<QList<qint64>>{{1, 0}, {2, 3}}));
        QCOMPARE(two.total, 6);
        // Without a second dimension the column key is left out and the counts go into one column
        // headed "Cases".
        const CrossTab one = crossTabOf({{"Open", "", 4}}, false);
        QCOMPARE(one.columns, QStringList{"Cases"});
        QCOMPARE(one.counts, (QList<QList<qint64>>{{4}}));
        // A null and an empty key share one text, so they fall into the same row of a table.
        QCOMPARE(keyText(QVariant()), QStringLiteral("(none)"));
        QCOMPARE(keyText(QString("")), QStringLiteral("(none)"));
    }
};

// No widgets are used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestReportRules)
#include "tst_report_rules.moc"
