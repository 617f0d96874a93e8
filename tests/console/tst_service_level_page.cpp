/*
 * Tests the parsers for working hours and targets, then the manager's form that uses them, against
 * the database. calendar() turns the five tables behind the form into text lines, so the state
 * before and after a save can be compared or searched. The form test first saves with one bad
 * field and expects no change, then corrects it, edits more fields and looks for the new rows. It
 * ends by deleting the rows it added, since the tables outlive the test.
 */
#include "case_test_fixture.h"
#include "managerwindow.h"
#include "message_recorder.h"
#include "service_level_page.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

using namespace quillon;
using namespace casetest;

// The manager's service-level page: what it shows is what the tables hold, a save writes
// the form whole, and an unreadable field is refused with nothing written.
class TestServiceLevelPage : public QObject
{
    Q_OBJECT

    // One line per row: "kind key from to".
    static QStringList calendar()
    {
        // Each select yields four columns so that one loop can handle them all, and its order by
        // keeps the lines in a fixed order, which the comparison with an earlier call needs.
        QList<QVariantList> rows;
        for (const char *sql :
             {"select 'w', cast(weekday as char), time_format(startTime, '%H:%i'), time_format(endTime, '%H:%i') "
              "from WorkWeekday order by 2, 3",
              "select 'h', cast(day as char), null, null from WorkHoliday order by 2",
              "select 'x', cast(day as char), time_format(startTime, '%H:%i'), time_format(endTime, '%H:%i') "
              "from WorkExtraDay order by 2, 3",
              "select 'p', issueStatusName, null, null from PausingStatus order by 2",
              "select 't', issueLevel, cast(firstTakeSeconds as char), cast(closeSeconds as char) "
              "from CaseLevelTarget order by 2"})
            rows << adminRows(QString::fromLatin1(sql));
        QStringList lines;
        for (const QVariantList &row : rows) {
            QStringList cells;
            // Nulls are left out rather than written as blanks: a holiday becomes "h 2026-12-25",
            // and a level without one of its targets gets a shorter line.
            for (const QVariant &cell : row)
                if (!cell.isNull())
                    cells << cell.toString();
            lines << cells.join(QLatin1Char(' '));
        }
        return lines;
    }

private slots:
    void initTestCase() { QVERIFY(connectConsole()); }

    void rangesAndTargetsAreReadStrictly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // Ranges may be typed in any order but must not overlap: 11:00 lies before the 12:00 end
        // of the first range, so that row is refused. Empty text is valid and means a day without
        // work.
        QTest::newRow("two ranges") << "13:00-17:30, 08:30-12:00" << true;
        QTest::newRow("not worked") << "" << true;
        QTest::newRow("overlap") << "08:30-12:00, 11:00-13:00" << false;
        QTest::newRow("backwards") << "12:00-08:30" << false;
        QTest::newRow("words") << "mornings" << false;
    }
    void rangesAndTargetsAreReadStrictly()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(parseWorkRanges(text).has_value(), valid);
        // The result alone is ambiguous, as no value comes back both for an empty field and for a
        // bad one. ok separates them: true for empty, meaning no target, and false for "0:00" or
        // "4h". "4:00" is hours and minutes, 4 * 3600 = 14400 seconds.
        bool ok = false;
        QCOMPARE(parseTargetDuration(QStringLiteral("4:00"), &ok), std::optional<int>(14400));
        QVERIFY(ok);
        QVERIFY(!parseTargetDuration(QStringLiteral(""), &ok) && ok);
        QVERIFY(!parseTargetDuration(QStringLiteral("0:00"), &ok) && !ok);
        QVERIFY(!parseTargetDuration(QStringLiteral("4h"), &ok) && !ok);
    }

    void savesTheFormWholeOrNothing()
    {
        // Declared before the window, so it is destroyed after it and is there for as long as the
        // window can show a message.
        MessageRecorder recorder;
        const QStringList before = calendar();
        QVERIFY(!before.isEmpty());
        ManagerWindow window;
        auto *action = window.findChild<QAction *>("actionService_Levels");
        QVERIFY(action);
        action->trigger();
        auto *stack = window.findChild<QStackedWidget *>("stackedWidget");
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page_Service_Levels"));
        QList<QLineEdit *> days;
        // The fields are addressed by their position in the child tree, so moving them on the page
        // changes what days[5] and days[6] refer to.
        for (QLineEdit *edit : stack->currentWidget()->findChildren<QLineEdit *>())
            days << edit;
        QCOMPARE(days.size(), 8);
        QCOMPARE(days.first()->text(), QStringLiteral("08:30-12:00, 13:00-17:30"));
        auto *targets = window.findChild<QTableWidget *>("tableWidget_Service_Targets");
        QVERIFY(targets->rowCount() >= 4);
        auto *save = window.findChild<QPushButton *>("pushButton_Save_Service_Levels");

        // An unreadable target: refused, nothing written.
        targets->item(0, 2)->setText(QStringLiteral("four hours"));
        save->click();
        QCOMPARE(recorder.boxes.size(), 1);
        QVERIFY(recorder.boxes.first().text.contains(QLatin1String("Nothing was saved")));
        QCOMPARE(calendar(), before);

        targets->item(0, 1)->setText(QStringLiteral("0:30"));
        targets->item(0, 2)->setText(QStringLiteral("4:00"));
        // The list counts from 0 and the table's weekday from 1, so days[5] is stored as weekday
        // 6.
        days[5]->setText(QStringLiteral("09:00-12:00"));
        // The two text boxes are also told apart by position: holidays first, then extra days,
        // with one entry per line.
        auto *holidays = stack->currentWidget()->findChildren<QPlainTextEdit *>().at(0);
        auto *extra = stack->currentWidget()->findChildren<QPlainTextEdit *>().at(1);
        holidays->setPlainText(QStringLiteral("2026-12-25\n2027-01-01"));
        extra->setPlainText(QStringLiteral("2027-01-10 10:00-14:00"));
        days[6]->setText(QString());
        save->click();
        // The recorder keeps the refusal from the first save, so the count is 2 and the new
        // message is the last one.
        QCOMPARE(recorder.boxes.size(), 2);
        QCOMPARE(recorder.boxes.last().kind, BoxKind::Information);
        const QStringList after = calendar();
        QVERIFY(after.contains(QStringLiteral("w 6 09:00 12:00")));
        QVERIFY(after.contains(QStringLiteral("h 2026-12-25")));
        QVERIFY(after.contains(QStringLiteral("x 2027-01-10 10:00 14:00")));
        // 0:30 is stored as 1800 seconds and 4:00 as 14400.
        QVERIFY(after.contains(QStringLiteral("t %1 1800 14400").arg(targets->item(0, 0)->text())));
        // The test never edits the pausing statuses, so a save of the whole form has to carry Hold
        // over.
        QVERIFY(after.contains(QStringLiteral("p Hold")));

        // Put back what the other tests expect.
        adminExec("delete from WorkHoliday");
        adminExec("delete from WorkExtraDay");
        adminExec("delete from CaseLevelTarget");
        // Weekday 6 is the one the test gave new hours; days[0] to days[4] were saved just as the
        // form had loaded them.
        adminExec("delete from WorkWeekday where weekday = 6");
    }
};

QTEST_MAIN(TestServiceLevelPage)
#include "tst_service_level_page.moc"
