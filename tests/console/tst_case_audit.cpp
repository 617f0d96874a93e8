/*
 * Checks the text a console action adds to a case by comparing the audit paragraphs of the
 * engineer and manager configurations with literal strings. A data row picks the configuration and
 * the action, paragraphs() takes the matching format from it, and auditParagraph() fills in the
 * values and closes with a rule of 53 asterisks. Further tests cover the time text used as the
 * first value, the joining of a paragraph to an existing remark, and the start and end of the
 * update statements. No window or database connection is opened.
 */
#include "case_audit.h"
#include "case_console_config.h"

#include <QtTest>

using namespace quillon::cases;

class TestCaseAudit : public QObject
{
    Q_OBJECT

private slots:
    // The day of the month is not padded but the time is: 5 March, 9:07:44 gives "Mar 5 09:07:44".
    // The second date has hour 23, which pins the 24-hour clock.
    void auditTimeIsTheTextDateForm()
    {
        QCOMPARE(auditTime(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 44))), QStringLiteral("Tue Mar 5 09:07:44 2024"));
        QCOMPARE(auditTime(QDateTime(QDate(2023, 12, 25), QTime(23, 0, 1))), QStringLiteral("Mon Dec 25 23:00:01 2023"));
    }

    void paragraphs_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("expected");

        const QString rule = QString(53, QLatin1Char('*'));
        const QString t = QStringLiteral("Tue Mar 5 09:07:44 2024");
        QTest::newRow("engineer take: full-width stop and a space")
            << false << "take" << QStringList{t, "UnOwned", "bob"}
            << QStringLiteral("Update time is %1, Take case from UnOwned to bob\uFF0E \n").arg(t) + rule;
        QTest::newRow("manager take: full-width stop, no space")
            << true << "take" << QStringList{t, "ann", "max"}
            << QStringLiteral("Update time is %1; Action: Take Case; Updated IT Engineer from ann to max\uFF0E\n").arg(t)
                   + rule;
        QTest::newRow("engineer handover")
            << false << "handover" << QStringList{t, "ann", "bob", "max"}
            << QStringLiteral("Update Time is %1, Handover case from IT Engineer: ann to IT Engineer: bob by IT "
                              "Engineer: max. \n").arg(t) + rule;
        QTest::newRow("manager handover: a space after the rule")
            << true << "handover" << QStringList{t, "ann", "bob", "max"}
            << QStringLiteral("Update Time is %1; Action: Handover; Handover case from IT Engineer: ann to IT "
                              "Engineer: bob by IT Engineer: max. \n").arg(t) + rule + " ";
        QTest::newRow("engineer update")
            << false << "update" << QStringList{t, "Hold", "bob"}
            << QStringLiteral("Update Time is %1, updated case status to Hold and updated case solution with remark "
                              "by IT Engineer: bob. \n").arg(t) + rule;
        QTest::newRow("manager update")
            << true << "update" << QStringList{t, "Hold", "max"}
            << QStringLiteral("Update Time is %1; Action: Updated; Updated case to case status Hold and updated case "
                              "solution with remark by IT Engineer max. \n").arg(t) + rule;
        QTest::newRow("engineer close: the third value fills %4")
            << false << "close" << QStringList{t, "Open", "bob"}
            << QStringLiteral("Update Time is %1, Closed this case from Case Status: Open to Case Status: Closed and "
                              "updated solution with remark by IT Engineer: bob. \n").arg(t) + rule;
        QTest::newRow("manager close")
            << true << "close" << QStringList{t, "Hold", "max"}
            << QStringLiteral("Update Time is %1; Action: Closed; Closed this case from Case Status: Hold to Case "
                              "Status: Closed and updated solution with remark by IT Engineer: max. \n").arg(t) + rule;
        // t is joined with + here because arg(t) would also replace the %1 inside the name "%2%1"
        // and spoil the expectation. The row fails if auditParagraph() fills its values in one
        // after another, since a later value would then land in a placeholder typed as part of a
        // name.
        QTest::newRow("values holding placeholders stay as typed")
            << false << "handover" << QStringList{t, "%2%1", "a%4b", "50%_\\'"}
            << "Update Time is " + t
                   + QStringLiteral(", Handover case from IT Engineer: %2%1 to IT Engineer: a%4b by IT "
                                    "Engineer: 50%_\\'. \n") + rule;
    }
    void paragraphs()
    {
        QFETCH(bool, manager);
        QFETCH(QString, action);
        QFETCH(QStringList, values);
        QFETCH(QString, expected);
        const CaseAuditFormats &f = (manager ? managerCaseConfig() : engineerCaseConfig()).audit;
        // Whatever is not take, handover or update falls through to close, so a misspelt action in
        // a data row would be tested against the close format.
        const QString format = action == "take" ? f.take
                             : action == "handover" ? f.handover
                             : action == "update" ? f.update : f.close;
        // Of the four actions, only a handover passes text to go behind the rule. The expected
        // strings want a space there for the manager and nothing for the engineer.
        const QString tail = action == "handover" ? f.handoverTail : QString();
        QCOMPARE(auditParagraph(format, values, tail), expected);
        // Ties the constant to the length that paragraphs_data() writes out by itself.
        QCOMPARE(kAuditRule.size(), 53);
    }

    void remarkGrowsByOneParagraph_data()
    {
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty field") << QString() << QStringLiteral("line ．\n***");
        QTest::newRow("blank field") << QStringLiteral("  \n ") << QStringLiteral("line ．\n***");
        QTest::newRow("earlier paragraphs") << QStringLiteral("first\n***")
                                            << QStringLiteral("first\n***\nline ．\n***");
        QTest::newRow("leading blanks trimmed") << QStringLiteral("  note") << QStringLiteral("note\nline ．\n***");
    }
    void remarkGrowsByOneParagraph()
    {
        QFETCH(QString, remark);
        QFETCH(QString, expected);
        // The paragraph passed in ends in a space, as the manager's handover does. The expected
        // texts lose it, just as they lose blanks in front: "  note" comes out starting with
        // "note".
        QCOMPARE(remarkWithParagraph(remark, QStringLiteral("line ．\n*** ")), expected);
    }

    void statementsNameTheirTables()
    {
        const CaseStatements &e = engineerCaseConfig().statements;
        const CaseStatements &m = managerCaseConfig().statements;
        // These statements name the database. The manager's take is among them, while the
        // manager's other four rely on the connection's default database.
        for (const QString &s : {e.take, e.takeRemark, e.handover, e.update, e.close, m.take})
            QVERIFY2(s.startsWith("update HelpDesk.Ticket set "), qPrintable(s));
        for (const QString &s : {m.takeRemark, m.handover, m.update, m.close})
            QVERIFY2(s.startsWith("update Ticket set "), qPrintable(s));
        // The condition behind the id has to be present in all ten statements; one without it
        // would match on the id alone.
        for (const QString &s : {e.take, e.takeRemark, e.handover, e.update, e.close, m.take, m.takeRemark,
                                 m.handover, m.update, m.close})
            QVERIFY2(s.endsWith(" where id = :id" + kUnchangedSinceRead), qPrintable(s));
    }
};

QTEST_GUILESS_MAIN(TestCaseAudit)
#include "tst_case_audit.moc"
