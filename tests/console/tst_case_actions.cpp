/*
 * Drives the case details page of the engineer and manager consoles against a live database and
 * checks three things after an action: the stored row, the fields on the page and the message
 * boxes raised. A typical test inserts a row, opens it in a Page, triggers take, handover, update
 * or close by name, then compares storedCase() with text built from the console's own audit
 * formats. The tests share one database and one process-wide connection, so init() resets the
 * cases before each test, and tests that cut or reroute the connection end by connecting again.
 */
#include "case_audit.h"
#include "case_test_fixture.h"
#include "engineerwindow.h"
#include "managerwindow.h"
#include "heartbeat.h"
#include "message_recorder.h"
#include "tcp_relay.h"

#include <QComboBox>
#include <QPushButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>

using namespace quillon::cases;
using namespace casetest;

namespace {

// Audit paragraphs are expected to carry exactly this time, and the close test expects the same
// instant on the page as 2024-03-05 09:07:44. Both strings must therefore change together with the
// clock the console reads during the run.
const QString kAuditNow = QStringLiteral("Tue Mar 5 09:07:44 2024");
// Ends a take paragraph, and is counted once per paragraph elsewhere to tell how many audit
// entries a remark holds. QString::count() includes overlapping matches, so a run of 54 asterisks
// would count as two.
const QString kRule = QString(53, QLatin1Char('*'));
// Compared in full with the text of the box, so spelling and punctuation have to match the
// console's message character for character.
const QString kConflict = QStringLiteral("This case was changed by another console after you opened it, so nothing "
                                         "was saved. Pls open the case again from a case list and redo your change!");
const QString kNoCase = QStringLiteral("Pls open a case from a case list first!");

// Builds the paragraph a take should append, from the format of the console under test. The
// consoles differ in wording, so an expected text made for one does not fit the other. `from` is
// the engineer stored before the take, `to` the user taking the case.
QString takeLine(bool manager, const QString &from, const QString &to)
{
    const CaseAuditFormats &f = (manager ? managerCaseConfig() : engineerCaseConfig()).audit;
    return auditParagraph(f.take, {kAuditNow, from, to});
}

// Shared body for the `_data` slots: Qt Test calls the slot named after a test plus `_data` first,
// then runs the test once for each row. The two rows make a test run first as engineer, then as
// manager.
void addConsoles()
{
    QTest::addColumn<bool>("manager");
    QTest::newRow("engineer") << false;
    QTest::newRow("manager") << true;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each data row. The recorder is the only state kept in the object, and it is new for each row, so
// box counts such as 1 or 2 refer to that row alone.
class TestCaseActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageRecorder> recorder;

private slots:
    void initTestCase() { QVERIFY(connectConsole()); }
    void init()
    {
        recorder = std::make_unique<MessageRecorder>();
        // A test that left the default connection closed would otherwise make the following ones
        // fail for a reason of their own.
        if (!QSqlDatabase::database().isOpen())
            QVERIFY(connectConsole());
        resetCases();
    }
    // Destroys the recorder before the next one exists. Without this, the assignment in init()
    // would construct the new recorder first and destroy the old one afterwards, so two would be
    // alive at once.
    void cleanup() { recorder.reset(); }

    void detailsShowTheCaseAsTheServerHoldsIt_data() { addConsoles(); }
    // Compares the opened page with the row field by field. The description contains markup that
    // must appear as typed, and the remark contains a line break that must survive.
    void detailsShowTheCaseAsTheServerHoldsIt()
    {
        QFETCH(bool, manager);
        NewCase c;
        c.status = "Hold";
        c.engineer = "bob";
        c.remark = "first line\nsecond";
        c.description = "Screen <b>flickers</b>";
        const qlonglong id = insertCase(c);
        Page page(manager, "bob");
        // Reads the list while the row still says Hold, so that the update below makes list and
        // server disagree. The later check for Open passes only if opening reads the row again.
        page.cases->setUpCaseList(CaseList::All);
        // Changed elsewhere after the list was read: the page shows the server's row.
        adminExec("update Ticket set issueStatus = 'Open', solutionDescription = 'rebooted' where id = ?", {id});
        // Opening repeatedly shows that the combo boxes are refilled and not appended to: the
        // handover box must hold 3 names afterwards, not 9.
        for (int i = 0; i < 3; ++i)
            QVERIFY(page.open(id));

        QCOMPARE(page.edit("lineEdit_Details_ID")->text(), QString::number(id));
        QCOMPARE(page.edit("lineEdit_Details_EmployeeName")->text(), QStringLiteral("emp1"));
        QCOMPARE(page.edit("lineEdit_Details_Department")->text(), QStringLiteral("IT"));
        QCOMPARE(page.edit("lineEdit_Details_CaseType")->text(), QStringLiteral("Printer"));
        QCOMPARE(page.edit("lineEdit_Details_CaseLevel")->text(), QStringLiteral("2"));
        QCOMPARE(page.edit("lineEdit_Details_CreateTime")->text(), QStringLiteral("2022-05-01 10:00:00"));
        QCOMPARE(page.edit("lineEdit_Details_SolvedTime")->text(), QString());
        QCOMPARE(page.edit("lineEdit_Details_ITEngineer")->text(), QStringLiteral("bob"));
        QCOMPARE(page.text(page.config().descriptionField), QStringLiteral("Screen <b>flickers</b>"));
        QCOMPARE(page.text(page.config().solutionField), QStringLiteral("rebooted"));
        QCOMPARE(page.text(page.config().attachmentField), QString());
        QCOMPARE(page.remark(), QStringLiteral("first line\nsecond"));

        QStringList statuses;
        for (const QVariantList &row : adminRows("select issueStatusName from issueStatus"))
            statuses << row.first().toString();
        QStringList items;
        for (int i = 0; i < page.statusBox()->count(); ++i)
            items << page.statusBox()->itemText(i);
        // Compares whole lists, so a missing, repeated or reordered status fails.
        QCOMPARE(items, statuses);
        QCOMPARE(page.statusBox()->currentText(), QStringLiteral("Open"));
        QCOMPARE(page.handoverBox()->count(), 3);
        // No engineer is preselected after opening. The handover test without a choice depends on
        // this, and so do tests that choose again after reopening a case.
        QCOMPARE(page.handoverBox()->currentIndex(), -1);
        QCOMPARE(page.window->findChild<QStackedWidget *>("stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("page_Case_Details"));
        QVERIFY(recorder->boxes.isEmpty());
    }

    void takeStoresEngineerAndAuditLine_data() { addConsoles(); }
    void takeStoresEngineerAndAuditLine()
    {
        QFETCH(bool, manager);
        NewCase c;
        c.engineer = "ann";
        c.remark = "earlier note";
        const qlonglong id = insertCase(c);
        Page page(manager, "bob");
        QVERIFY(page.open(id));
        page.act("take");

        // The old remark stays in front and a single newline joins the new paragraph to it.
        const QString stored = "earlier note\n" + takeLine(manager, "ann", "bob");
        // The first four values of storedCase() are engineer, status, remark and solution, in that
        // order; mid(0, 3) leaves the solution out.
        QCOMPARE(storedCase(id).mid(0, 3), (QVariantList{"bob", "Open", stored}));
        // Pins the end of the paragraph literally, since the expected text itself comes from the
        // configured format. The manager's version has one more space between the full-width stop
        // and the line break.
        QVERIFY(stored.endsWith(QStringLiteral("\uFF0E") + (manager ? "" : " ") + "\n" + kRule));
        QCOMPARE(page.remark(), stored);
        QCOMPARE(page.edit("lineEdit_Details_ITEngineer")->text(), QStringLiteral("bob"));
        QCOMPARE(recorder->boxes.size(), 1);
        QCOMPARE(recorder->lastTitle(), QStringLiteral("Information"));
        QCOMPARE(recorder->lastText(), QStringLiteral("Sucess to update records!"));
        QCOMPARE(recorder->boxes.last().kind, quillon::BoxKind::Information);
    }

    // Uses the untouched selection of a freshly opened case. The refusal must come as an
    // Information box and leave both the row and the page's remark alone.
    void handoverNeedsAChosenEngineer()
    {
        const qlonglong id = insertCase(NewCase());
        Page page(false, "bob");
        QVERIFY(page.open(id));
        const QVariantList before = storedCase(id);
        page.act("handover");
        QCOMPARE(recorder->lastText(), QStringLiteral("Pls select handover IT Engineer first!"));
        QCOMPARE(recorder->boxes.last().kind, quillon::BoxKind::Information);
        QCOMPARE(recorder->lastTitle(), QStringLiteral("Information"));
        QCOMPARE(storedCase(id), before);
        QCOMPARE(page.remark(), QString());
    }

    // Handover stores its line at once; the update after it stores its own as well.
    void handoverThenUpdateStoreBothLines_data() { addConsoles(); }
    // Runs two writes from one opened page. The second must be accepted although the first has
    // already changed the row, so the page has to count its own write as the state it knows.
    void handoverThenUpdateStoreBothLines()
    {
        QFETCH(bool, manager);
        NewCase c;
        c.engineer = "ann";
        const qlonglong id = insertCase(c);
        Page page(manager, "bob");
        QVERIFY(page.open(id));
        page.chooseHandover("max");
        page.act("handover");

        const CaseAuditFormats &f = page.config().audit;
        const QString handover = auditParagraph(f.handover, {kAuditNow, "ann", "max", "bob"}, f.handoverTail);
        // Directly after the handover the stored remark has no outer white space, hence trimmed().
        QCOMPARE(storedCase(id).mid(0, 3), (QVariantList{"max", "Open", handover.trimmed()}));
        QCOMPARE(recorder->lastText(), QStringLiteral("Sucess to handover the case!"));
        QCOMPARE(page.edit("lineEdit_Details_ITEngineer")->text(), QStringLiteral("max"));

        page.statusBox()->setCurrentText("Hold");
        // Blanks and a line break around the solution are there to be removed: the row must end up
        // with "replaced toner".
        page.setText(page.config().solutionField, "  replaced toner \n");
        page.act("update");
        const QString update = auditParagraph(f.update, {kAuditNow, "Hold", "bob"});
        // The manager's handover line ends in a space, kept once more text follows it.
        const QString remark = handover + "\n" + update;
        QCOMPARE(storedCase(id).mid(0, 4), (QVariantList{"max", "Hold", remark, "replaced toner"}));
        QCOMPARE(page.remark(), remark);
        QCOMPARE(recorder->lastText(), QStringLiteral("Sucess to update the case!"));
        QCOMPARE(recorder->boxes.size(), 2);
    }

    void closeMakesTheClosingUserTheEngineer_data() { addConsoles(); }
    // Closing stores the closing user as engineer, here bob in place of ann, while the page goes
    // on showing ann. The two differing checks below are both intended.
    void closeMakesTheClosingUserTheEngineer()
    {
        QFETCH(bool, manager);
        NewCase c;
        c.engineer = "ann";
        c.status = "Hold";
        const qlonglong id = insertCase(c);
        Page page(manager, "bob");
        QVERIFY(page.open(id));
        page.setText(page.config().solutionField, "new cable");
        page.act("close");

        const QString line = auditParagraph(page.config().audit.close, {kAuditNow, "Hold", "bob"});
        // Checks the wording itself, because `line` is made from the same configured format it
        // would otherwise be compared with. The old status in the text is the one stored before
        // closing, Hold.
        QVERIFY(line.contains("from Case Status: Hold to Case Status: Closed") && line.contains(": bob. \n"));
        QCOMPARE(storedCase(id).mid(0, 4), (QVariantList{"bob", "Closed", line, "new cable"}));
        // The stored solved time is the server's own clock, whatever the session sent.
        QCOMPARE(adminScalar(QStringLiteral("select date(issueSolvedTime) = curdate() from Ticket where id = ?"), {id})
                     .toInt(), 1);
        QCOMPARE(page.edit("lineEdit_Details_ITEngineer")->text(), QStringLiteral("ann"));
        // The page shows the console's time, the instant of kAuditNow, whereas the row is checked
        // against the server's current date.
        QCOMPARE(page.edit("lineEdit_Details_SolvedTime")->text(), QStringLiteral("2024-03-05 09:07:44"));
        QCOMPARE(page.statusBox()->currentText(), QStringLiteral("Closed"));
        QCOMPARE(recorder->lastText(), QStringLiteral("Sucess to close the case!"));
    }

    // Two consoles opened the case; the first one's write stands and the second one's is refused.
    void aSecondConsoleCannotOverwrite_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // Pairs each of the four actions with each of the four, giving 16 rows, including an
        // action followed by itself.
        for (const char *first : {"take", "handover", "update", "close"})
            for (const char *second : {"take", "handover", "update", "close"})
                QTest::addRow("%s then %s", first, second) << first << second;
    }
    void aSecondConsoleCannotOverwrite()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        NewCase c;
        c.remark = "opened";
        const qlonglong id = insertCase(c);
        Page engineer(false, "bob");
        Page manager(true, "max");
        QVERIFY(engineer.open(id));
        QVERIFY(manager.open(id));
        // Both pages get a handover choice whatever the row's actions are; without one, a handover
        // would stop at the missing selection and never reach the conflict check.
        engineer.chooseHandover("ann");
        manager.chooseHandover("bob");
        // Gives a first action of "update" a real change, since the inserted case is Open.
        engineer.statusBox()->setCurrentText("Hold");

        engineer.act(first);
        QCOMPARE(recorder->boxes.size(), 1);
        QCOMPARE(recorder->lastTitle(), QStringLiteral("Information"));
        // Snapshot after the accepted write. The refused action must leave the row equal to this,
        // not to the row as inserted.
        const QVariantList afterFirst = storedCase(id);
        const QString managerRemark = manager.remark();
        const QString managerEngineer = manager.edit("lineEdit_Details_ITEngineer")->text();

        manager.act(second);
        QCOMPARE(recorder->lastTitle(), QStringLiteral("Warning"));
        QCOMPARE(recorder->lastText(), kConflict);
        QCOMPARE(storedCase(id), afterFirst);
        QCOMPARE(manager.remark(), managerRemark);
        if (second != "take")  // the manager's take shows the new engineer before it writes
            QCOMPARE(manager.edit("lineEdit_Details_ITEngineer")->text(), managerEngineer);

        // Opened again, the case takes the change.
        QVERIFY(manager.open(id));
        // Opening the case cleared the handover choice, so it is made again.
        manager.chooseHandover("bob");
        manager.act(second);
        QCOMPARE(recorder->lastTitle(), QStringLiteral("Information"));
        // The accepted change must extend the remark the first console left, separated by a
        // newline, so neither console's audit text is lost.
        QVERIFY(storedCase(id).at(2).toString().startsWith(afterFirst.at(2).toString() + "\n"));
    }

    // A write of values the case already holds changes no row; that is no conflict.
    void writingTheSameValuesIsNoConflict()
    {
        NewCase c;
        c.engineer = "bob";
        const qlonglong id = insertCase(c);
        Page page(false, "bob");
        QVERIFY(page.open(id));
        page.act("take");
        page.act("take");
        page.chooseHandover("bob");
        page.act("handover");
        QCOMPARE(recorder->texts(), (QStringList{"Sucess to update records!", "Sucess to update records!",
                                                 "Sucess to handover the case!"}));
        QCOMPARE(storedCase(id).at(0).toString(), QStringLiteral("bob"));
        // One rule per stored paragraph: two takes and one handover make 3.
        QCOMPARE(storedCase(id).at(2).toString().count(kRule), 3);
    }

    void updateRefusesAnEmptyStatus_data() { addConsoles(); }
    void updateRefusesAnEmptyStatus()
    {
        QFETCH(bool, manager);
        const qlonglong id = insertCase(NewCase());
        Page page(manager, "bob");
        QVERIFY(page.open(id));
        page.statusBox()->clear();  // what a failed status query leaves
        const QVariantList before = storedCase(id);
        page.act("update");
        QCOMPARE(recorder->lastText(), QStringLiteral("Pls select the case status first!"));
        QCOMPARE(storedCase(id), before);
        QCOMPARE(page.remark(), QString());
    }

    // Builds 12 rows, three ways of having no valid case for each of the four actions.
    void actionsNeedAnOpenedCase_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("idText");  // "" leaves the fresh page as it is
        for (const char *action : {"take", "handover", "update", "close"}) {
            QTest::addRow("%s, nothing opened", action) << action << QString();
            QTest::addRow("%s, letters typed", action) << action << "12a";
            QTest::addRow("%s, another case's id typed", action) << action << "other";
        }
    }
    // Typing a number into the ID field must not select a case. Even the id of an existing second
    // case is refused, and neither row may change.
    void actionsNeedAnOpenedCase()
    {
        QFETCH(QString, action);
        QFETCH(QString, idText);
        const qlonglong id = insertCase(NewCase());
        const qlonglong other = insertCase(NewCase());
        Page page(true, "max");
        if (!idText.isEmpty()) {
            QVERIFY(page.open(id));
            page.edit("lineEdit_Details_ID")->setText(idText == "other" ? QString::number(other) : idText);
        }
        // Rules out the message about a missing handover engineer, so that kNoCase is the only one
        // a handover row can correctly give.
        page.chooseHandover("bob");
        const QVariantList before = storedCase(id), beforeOther = storedCase(other);
        page.act(action);
        QCOMPARE(recorder->texts(), QStringList{kNoCase});
        QCOMPARE(storedCase(id), before);
        QCOMPARE(storedCase(other), beforeOther);
    }

    void hostileTextRoundTrips_data() { addConsoles(); }
    // Sends text through page and database that quoting, escaping or formatting could alter, as
    // description, remark, solution and user name, and expects it back unchanged.
    void hostileTextRoundTrips()
    {
        QFETCH(bool, manager);
        // Each piece aims at a different step: quotes and backslashes at SQL literals, tags and
        // `&amp;` at rich text, `%1` at QString::arg(), the emoji at four-byte UTF-8. The no-break
        // space matters because QTextDocument::toPlainText() turns it into an ordinary space.
        const QString hostile = QStringLiteral("it's \"quoted\" \\back\\slash\\ 100% _x_ Ünïcödé 日本 😀 "
                                               "nbsp\u00A0here <b>bold</b> &amp; %1 '); drop table Ticket; --");
        const QString user = QStringLiteral("o'brien\\%_ é");
        // init() has already reset the cases with the default names; this second reset brings in
        // the user with the special characters.
        resetCases({user, "ann"});
        NewCase c;
        c.engineer = "ann";
        c.description = hostile;
        // Adds 60000 characters so that a remark cut short on reading, or on either of the two
        // appends, shows up in the comparison.
        c.remark = hostile + "\n" + QString(60000, QLatin1Char('r'));
        const qlonglong id = insertCase(c);
        Page page(manager, user);
        QVERIFY(page.open(id));
        QCOMPARE(page.text(page.config().descriptionField), hostile);
        QCOMPARE(page.remark(), c.remark.toString());

        page.act("take");
        page.setText(page.config().solutionField, hostile);
        page.act("update");
        const QString remark = c.remark.toString() + "\n" + takeLine(manager, "ann", user) + "\n"
                               + auditParagraph(page.config().audit.update, {kAuditNow, "Open", user});
        QCOMPARE(storedCase(id).mid(0, 4), (QVariantList{user, "Open", remark, hostile}));
        QCOMPARE(adminScalar("select issueDescription from Ticket where id = ?", {id}).toString(), hostile);
        // The statement text inside the solution and remark stayed data: the table still exists
        // and holds its one row.
        QCOMPARE(adminScalar("select count(*) from Ticket").toInt(), 1);
        QCOMPARE(recorder->texts(), (QStringList{"Sucess to update records!", "Sucess to update the case!"}));
    }

    void aFailedStatementReportsAndKeepsThePage_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        const QString record = QStringLiteral("Failure to update record, pls double check your server!");
        for (bool manager : {false, true}) {
            const char *console = manager ? "manager" : "engineer";
            QTest::addRow("%s take", console) << manager << "take" << record;
            QTest::addRow("%s handover", console) << manager << "handover" << record;
            QTest::addRow("%s update", console) << manager << "update"
                                                << "Failure to update case, pls double check your server!";
            QTest::addRow("%s close", console) << manager << "close"
                                               << "Failure to close case, pls double check your server!";
        }
    }
    // Opens the case on a working connection and breaks it only before the action, so the failure
    // falls on the write. Row, remark and solved time must stay as they were, and one box must
    // report it.
    void aFailedStatementReportsAndKeepsThePage()
    {
        QFETCH(bool, manager);
        QFETCH(QString, action);
        QFETCH(QString, message);
        NewCase c;
        c.engineer = "ann";
        c.remark = "kept";
        const qlonglong id = insertCase(c);
        Page page(manager, "bob");
        QVERIFY(page.open(id));
        page.chooseHandover("max");
        breakConnection();
        page.act(action);
        // Reconnects before the first comparison, because a failing QCOMPARE returns from the
        // function at once and would leave the connection broken.
        QVERIFY(connectConsole());

        QCOMPARE(recorder->lastTitle(), QStringLiteral("Error"));
        QCOMPARE(recorder->lastText(), message);
        QCOMPARE(recorder->boxes.size(), 1);
        // The title reads "Error" although the box is of the Warning kind; both are checked.
        QCOMPARE(recorder->boxes.last().kind, quillon::BoxKind::Warning);
        QCOMPARE(storedCase(id).mid(0, 3), (QVariantList{"ann", "Open", "kept"}));
        QCOMPARE(page.remark(), QStringLiteral("kept"));
        QCOMPARE(page.edit("lineEdit_Details_SolvedTime")->text(), QString());
        // Only the manager's take shows its user before the statement runs.
        QCOMPARE(page.edit("lineEdit_Details_ITEngineer")->text(),
                 manager && action == "take" ? QStringLiteral("bob") : QStringLiteral("ann"));
    }

    // When the take line cannot be stored, the new engineer is not stored either.
    void takeIsAllOrNothing_data() { addConsoles(); }
    // Makes only the remark part of a take fail. If engineer and remark are written by separate
    // statements, the first succeeds and has to be rolled back when the second is refused.
    void takeIsAllOrNothing()
    {
        QFETCH(bool, manager);
        NewCase c;
        c.engineer = "ann";
        c.remark = "kept";
        const qlonglong id = insertCase(c);
        // Refuses an update only when it alters the remark. `<=>` also compares NULL: going from
        // NULL to a text counts as a change, where plain `=` would yield NULL and let the update
        // through.
        QVERIFY(adminExec("create trigger refuse_remark before update on Ticket for each row "
                          "if not (new.remarkInformation <=> old.remarkInformation) then "
                          "signal sqlstate '45000' set message_text = 'refused'; end if"));
        Page page(manager, "bob");
        QVERIFY(page.open(id));
        page.act("take");
        // Dropped before the checks, so that a failing one cannot leave the trigger behind for
        // later tests, and so that the second take below can succeed.
        adminExec("drop trigger refuse_remark");

        QCOMPARE(recorder->lastText(), page.config().takeRemarkFailed);
        QCOMPARE(storedCase(id).mid(0, 3), (QVariantList{"ann", "Open", "kept"}));
        QCOMPARE(page.remark(), QStringLiteral("kept"));
        QCOMPARE(page.edit("lineEdit_Details_ITEngineer")->text(), manager ? QStringLiteral("bob") : QStringLiteral("ann"));

        // Nothing was stored, so the same page can take the case now.
        page.act("take");
        QCOMPARE(recorder->lastText(), QStringLiteral("Sucess to update records!"));
        QCOMPARE(storedCase(id).at(0).toString(), QStringLiteral("bob"));
    }

    // A link that stops answering mid-session holds neither the window nor the person: the page
    // keeps painting while the action waits out its time-outs, then says once that it failed.
    void aDeadLinkNeverHoldsThePage()
    {
        NewCase c;
        c.engineer = "ann";
        const qlonglong id = insertCase(c);
        testsupport::TcpRelay relay(QHostAddress::LocalHost, quint16(testsupport::dbEnv().port));
        QVERIFY(relay.begin());
        // Set before the page is made and used, so that sessions opened from here on go through
        // the relay.
        quillon::connectionSettings().port = relay.port();
        Page page(false, "bob");
        QVERIFY(page.open(id));
        page.statusBox()->setCurrentText(QStringLiteral("Hold"));
        page.act("update");   // the worker's session is up, through the relay
        QCOMPARE(recorder->texts(), QStringList{QStringLiteral("Sucess to update the case!")});
        recorder->clear();

        // From here the link stays open but nothing arrives, so the session can learn of the
        // failure only by timing out.
        relay.setDropping(true);
        testsupport::Heartbeat beat;
        // Calls the action directly so that control returns while it is still pending; the two
        // checks that follow need that moment.
        page.cases->takeCase();
        QVERIFY(page.cases->actionPending());
        QVERIFY(!page.window->findChild<QPushButton *>(QStringLiteral("pushButton_Take_Case"))->isEnabled());
        page.cases->takeCase();   // a second press while the first is on its way sends nothing more
        // Keeps the event loop running while it waits, which lets the heartbeat tick and the
        // result arrive. The limit of 150000 ms leaves room for the time-outs to run out.
        QTRY_VERIFY_WITH_TIMEOUT(!page.cases->actionPending(), 150000);
        // Stopped before reconnecting, so that time spent in connectConsole() does not count as a
        // gap.
        beat.stop();
        relay.setDropping(false);
        QVERIFY(connectConsole());
        // A wait on the link would be the read time-out: tens of seconds.
        QVERIFY2(beat.longestGap() < 1000,
                 qPrintable(QStringLiteral("the window stood still for %1 ms").arg(beat.longestGap())));
        // Exactly one message for two presses shows that the second was ignored and not queued.
        QCOMPARE(recorder->texts(), QStringList{QStringLiteral("Failure to update record, pls double check your server!")});
        QVERIFY(page.window->findChild<QPushButton *>(QStringLiteral("pushButton_Take_Case"))->isEnabled());
        // Hold comes from the update made before the link went dead; ann shows that the take never
        // reached the row.
        QCOMPARE(storedCase(id).mid(0, 2), (QVariantList{"ann", "Hold"}));
    }
};

// Provides a main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCaseActions)
#include "tst_case_actions.moc"
