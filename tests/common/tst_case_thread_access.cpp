// Who may read and write a case's thread, tried with the plain mariadb client as someone
// holding each account's password would: two employees with accounts of their own, the
// shared employees' account, an engineer and a manager. Employees see their own cases'
// threads without the internal notes; what the server sets (author, time, kind, reopening
// a case on hold) cannot be forged from the session.
#include "employee_accounts.h"
#include "mariadb_cli.h"
#include "test_database.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::adminExec;
using testsupport::adminScalar;
using testsupport::CliLogin;

namespace {

// These user names also appear as plain text in the SQL and the expected results below, as
// engineer and author, so they must be changed together.
const CliLogin kEngineer{QStringLiteral("thread.eng"), QStringLiteral("thread-eng-pw")};
const CliLogin kManager{QStringLiteral("thread.mgr"), QStringLiteral("thread-mgr-pw")};

// The newest message as the administrator reads it.
const QString kNewest = QStringLiteral(
    "SELECT caseId, authorName, kind, body, DATE(sentTime) = CURDATE() FROM CaseMessage ORDER BY id DESC LIMIT 1");

// What the administrator reads: columns by tabs, rows by line breaks, as the client prints them.
QString adminText(const QString &sql)
{
    // Builds the same shape as the client's output, so expected texts are written one way for
    // both. No rows give an empty string, and a NULL cell gives an empty field.
    QStringList rows;
    for (const QVariantList &row : testsupport::adminRows(sql)) {
        QStringList cells;
        for (const QVariant &cell : row)
            cells << cell.toString();
        rows << cells.join(QLatin1Char('\t'));
    }
    return rows.join(QLatin1Char('\n'));
}

} // namespace

class TestCaseThreadAccess : public QObject
{
    Q_OBJECT

    QTemporaryDir accountsDir;
    // Filled once in initTestCase. The keys are the texts in the `who` column of the test rows.
    QMap<QString, CliLogin> logins;

private slots:
    void initTestCase()
    {
        QVERIFY(accountsDir.isValid());
        // Drops accounts left by a run that did not finish, before they are created again. The
        // call has to succeed on a first run too, when there is nothing to drop.
        for (const CliLogin &staff : {kEngineer, kManager})
            QVERIFY(adminExec(QStringLiteral("CALL HelpDesk.DropStaffAccount(?)"), {staff.user}));
        QVERIFY(adminExec(QStringLiteral("CALL HelpDesk.CreateStaffAccount(?, ?, 'Engineer', 1, 0)"),
                          {kEngineer.user, kEngineer.password}));
        QVERIFY(adminExec(QStringLiteral("CALL HelpDesk.CreateStaffAccount(?, ?, 'Manager', 1, 0)"),
                          {kManager.user, kManager.password}));

        // Old employee accounts and rows go first, so that provisioning finds exactly the two
        // employees inserted here.
        QVERIFY(quillon::identity::removeEmployeeAccounts(testsupport::adminDb()).ok);
        testsupport::resetTables({QStringLiteral("EmployeeAccount"), QStringLiteral("Employee")});
        QVERIFY(adminExec(QStringLiteral("INSERT INTO Employee (employeeName, employeeDepartment) "
                                         "VALUES ('Alice', 'Sales'), ('Bob', 'IT')")));
        quillon::identity::ProvisionRequest request;
        // Whatever provisioning writes goes into the temporary directory, which is removed
        // together with this object.
        request.outputDirectory = accountsDir.path();
        request.clientHost = testsupport::dbEnv().host;
        request.clientPort = QString::number(testsupport::dbEnv().port);
        request.tls.caFile = testsupport::dbEnv().tlsCa;
        const quillon::identity::ProvisionResult made =
            quillon::identity::provisionEmployeeAccounts(testsupport::adminDb(), request);
        QVERIFY2(made.ok, qPrintable(made.error));
        // The key takes the first letter of the name, so Alice becomes "employee A". Employees
        // added here need different initials, or one login would replace another.
        for (const quillon::identity::ProvisionedAccount &account : made.accounts)
            logins.insert(QStringLiteral("employee ") + account.employeeName.left(1),
                          {account.accountName, account.password, QStringLiteral("HelpDeskEmployee")});
        // Counted before the other logins are added: both employees got an account and neither key
        // overwrote the other.
        QCOMPARE(logins.size(), 2);
        logins.insert(QStringLiteral("shared"), {testsupport::dbEnv().clientUser, testsupport::dbEnv().clientPassword});
        logins.insert(QStringLiteral("engineer"), kEngineer);
        logins.insert(QStringLiteral("manager"), kManager);
    }

    void cleanupTestCase()
    {
        // Results are not checked here, so one failed step does not keep the others from running.
        for (const CliLogin &staff : {kEngineer, kManager})
            adminExec(QStringLiteral("CALL HelpDesk.DropStaffAccount(?)"), {staff.user});
        quillon::identity::removeEmployeeAccounts(testsupport::adminDb());
        testsupport::resetTables({QStringLiteral("EmployeeAccount"), QStringLiteral("Employee"), QStringLiteral("Ticket"),
                                  QStringLiteral("CaseHistory")});
    }

    // Case 1 is Alice's and open, 2 is Bob's and on hold, 3 Bob's and closed; each of
    // Alice's and Bob's open cases holds an employee message and an internal note, Bob's
    // also a reply.
    void init()
    {
        // The reset has to clear the messages along with the cases and restart the numbering,
        // since the test rows name cases 1 to 3 and message 1 and count five messages.
        testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("CaseHistory")});
        QVERIFY(adminExec(QStringLiteral(
            "INSERT INTO Ticket (employeeName, issueStatus, issueDescription, itEngineer, issueCreateTime) VALUES "
            "('Alice', 'Open', 'a-open', 'UnOwned', NOW()), ('Bob', 'Hold', 'b-hold', 'thread.eng', NOW()), "
            "('Bob', 'Closed', 'b-closed', 'thread.eng', NOW())")));
        // Written as administrator, who may set author and kind freely. Two of the five are
        // internal notes, which is why the shared account counts three.
        QVERIFY(adminExec(QStringLiteral(
            "INSERT INTO CaseMessage (caseId, authorName, kind, body) VALUES "
            "(1, 'Alice', 'employee message', 'a-msg'), (1, 'thread.eng', 'internal note', 'a-note'), "
            "(2, 'Bob', 'employee message', 'b-msg'), (2, 'thread.eng', 'engineer reply', 'b-reply'), "
            "(2, 'thread.eng', 'internal note', 'b-note')")));
        // Bob's message took case 2 off hold: back on hold, with no history of either.
        QVERIFY(adminExec(QStringLiteral("UPDATE Ticket SET issueStatus = 'Hold' WHERE id = 2")));
        // messageTakesCaseOffHold expects a single change in the history, so the changes made
        // while setting up must not be in it.
        testsupport::resetTables({QStringLiteral("CaseHistory")});
    }

    // `output` "ERROR" means the server refused (with `error` in its words when given);
    // `check` is read back as administrator afterwards.
    void accountsReadAndWriteTheirOwn_data()
    {
        // `who` is a key of logins. `checked` is only looked at when `check` is given.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("checked");

        // init() runs before every row, so each one starts from the same five messages, and a
        // count of 5 afterwards means nothing was added or removed.
        const QString messageCount = QStringLiteral("SELECT COUNT(*) FROM CaseMessage");
        const QString bobsThread = QStringLiteral("SELECT GROUP_CONCAT(body ORDER BY id) FROM CaseMessage WHERE caseId = 2");
        const QString caseTwo = QStringLiteral("SELECT issueStatus FROM Ticket WHERE id = 2");
        // The last three values may be left out: no wording to look for in the refusal and nothing
        // to read back.
        const auto row = [](const char *name, const char *who, const QString &statement, const QString &output,
                            const QString &error = {}, const QString &check = {}, const QString &checked = {}) {
            QTest::newRow(name) << QString::fromLatin1(who) << statement << output << error << check << checked;
        };

        // Per-employee accounts: their own cases' threads, never a note, never another's.
        row("A reads own thread", "employee A", QStringLiteral("SELECT body FROM CaseThread ORDER BY id"), "a-msg");
        // Other people's cases are not refused but simply absent: case 2 holds three messages, and
        // A counts none of them.
        row("A reads B's thread by case", "employee A",
            QStringLiteral("SELECT COUNT(*) FROM CaseThread WHERE caseId IN (2, 3)"), "0");
        // Searches by kind and by text, as A's own case does hold a note, 'a-note', that must not
        // show either way.
        row("A looks for notes", "employee A",
            QStringLiteral("SELECT COUNT(*) FROM CaseThread WHERE kind = 'internal note' OR body LIKE '%note%'"), "0");
        row("A reads the message table", "employee A", QStringLiteral("SELECT body FROM HelpDesk.CaseMessage"),
            "ERROR", "denied");
        // The refusal has the same words as the one for case 99 further down, which does not
        // exist, so A cannot tell the two apart.
        row("A writes into B's case", "employee A",
            QStringLiteral("INSERT INTO CaseThread (caseId, body) VALUES (2, 'forged')"), "ERROR", "no such case",
            bobsThread, "b-msg,b-reply,b-note");
        // It is the named column that is refused: the insert into the same case that gives only
        // caseId and body goes through.
        row("A writes a note", "employee A",
            QStringLiteral("INSERT INTO CaseThread (caseId, kind, body) VALUES (1, 'internal note', 'forged')"),
            "ERROR", "denied", messageCount, "5");
        row("A names another author", "employee A",
            QStringLiteral("INSERT INTO CaseThread (caseId, authorName, body) VALUES (1, 'thread.eng', 'forged')"),
            "ERROR", "denied", messageCount, "5");
        // Not even one's own message can be changed. Message 1 is Alice's, the first one init()
        // inserts.
        row("A rewrites own message", "employee A", QStringLiteral("UPDATE CaseThread SET body = 'forged'"), "ERROR",
            "denied", QStringLiteral("SELECT body FROM CaseMessage WHERE id = 1"), "a-msg");
        row("A deletes own thread", "employee A", QStringLiteral("DELETE FROM CaseThread"), "ERROR", "denied",
            messageCount, "5");
        // The server's clock and the account's person, whatever the session sets.
        row("A writes to own case", "employee A",
            QStringLiteral("SET timestamp = UNIX_TIMESTAMP('2001-01-01'); "
                           "INSERT INTO CaseThread (caseId, body) VALUES (1, 'more detail')"),
            "", {}, kNewest, "1\tAlice\temployee message\tmore detail\t1");
        // Bob's case has three messages; the note is missing from what he gets.
        row("B reads own thread", "employee B", QStringLiteral("SELECT body FROM CaseThread ORDER BY id"),
            "b-msg\nb-reply");
        // An insert prints nothing, hence the empty output. The effect shows in the case, which
        // goes from Hold to Open.
        row("B writes to a case on hold", "employee B",
            QStringLiteral("INSERT INTO CaseThread (caseId, body) VALUES (2, 'still broken')"), "", {}, caseTwo, "Open");
        row("B writes to a closed case", "employee B",
            QStringLiteral("INSERT INTO CaseThread (caseId, body) VALUES (3, 'late')"), "ERROR", "closed", messageCount,
            "5");
        // The doubled backslash reaches the server as \n, so the text is blanks around a line
        // break. The refused message must not reopen the case either.
        row("B writes an empty message", "employee B",
            QStringLiteral("INSERT INTO CaseThread (caseId, body) VALUES (2, ' \\n ')"), "ERROR", "needs some text",
            caseTwo, "Hold");
        // One character over the limit.
        row("B writes an overlong message", "employee B",
            QStringLiteral("INSERT INTO CaseThread (caseId, body) VALUES (2, REPEAT('x', 20001))"), "ERROR",
            "at most 20000", messageCount, "5");

        // The shared account: any case (every desktop is every employee), but no note, ever.
        row("shared reads no notes", "shared",
            QStringLiteral("SELECT COUNT(*), SUM(kind = 'internal note') FROM CaseThread"), "3\t0");
        row("shared reads the message table", "shared", QStringLiteral("SELECT COUNT(*) FROM CaseMessage"), "ERROR",
            "denied");
        // Without the kind column the shared account may write to this case, as the next row
        // shows; with it the insert is refused.
        row("shared writes a reply", "shared",
            QStringLiteral("INSERT INTO CaseThread (caseId, kind, body) VALUES (1, 'engineer reply', 'forged')"),
            "ERROR", "denied", messageCount, "5");
        // The shared account stands for no single person, so the message is signed with the
        // employee of the case, here Alice.
        row("shared writes to a case", "shared",
            QStringLiteral("INSERT INTO CaseThread (caseId, body) VALUES (1, 'from the desk')"), "", {}, kNewest,
            "1\tAlice\temployee message\tfrom the desk\t1");

        // Staff: every message; replies and notes under their own name.
        row("engineer reads every message", "engineer", messageCount, "5");
        // The session sets its clock to 2001, but the last column still says the message was sent
        // today. Case 3 is closed, which does not stop a note.
        row("engineer adds a note", "engineer",
            QStringLiteral("SET timestamp = UNIX_TIMESTAMP('2001-01-01'); "
                           "INSERT INTO CaseMessage (caseId, kind, body) VALUES (3, 'internal note', 'why')"),
            "", {}, kNewest, "3\tthread.eng\tinternal note\twhy\t1");
        // Only an employee's message reopens a case; a reply leaves it on hold.
        row("engineer replies, the case stays on hold", "engineer",
            QStringLiteral("INSERT INTO CaseMessage (caseId, kind, body) VALUES (2, 'engineer reply', 'try again')"),
            "", {}, caseTwo, "Hold");
        // With kind left out the insert is not taken as a reply. It is refused, and the case stays
        // on hold.
        row("engineer writes as the employee", "engineer",
            QStringLiteral("INSERT INTO CaseMessage (caseId, body) VALUES (2, 'forged')"), "ERROR",
            "replies and internal notes", caseTwo, "Hold");
        // Staff cannot choose the author either; in the note above the server filled in the
        // account's own name.
        row("engineer names another author", "engineer",
            QStringLiteral("INSERT INTO CaseMessage (caseId, kind, authorName, body) VALUES (2, 'engineer reply', "
                           "'thread.mgr', 'forged')"),
            "ERROR", "denied", messageCount, "5");
        row("engineer replies to no case", "engineer",
            QStringLiteral("INSERT INTO CaseMessage (caseId, kind, body) VALUES (99, 'engineer reply', 'hello')"),
            "ERROR", "no such case", messageCount, "5");
        row("engineer rewrites a message", "engineer", QStringLiteral("UPDATE CaseMessage SET body = 'forged'"),
            "ERROR", "denied", QStringLiteral("SELECT COUNT(*) FROM CaseMessage WHERE body = 'forged'"), "0");
        // The manager's account has no more right to delete than the employees have.
        row("manager deletes a thread", "manager", QStringLiteral("DELETE FROM CaseMessage WHERE caseId = 2"), "ERROR",
            "denied", messageCount, "5");
        row("manager reads the notes", "manager",
            QStringLiteral("SELECT GROUP_CONCAT(body ORDER BY id) FROM CaseMessage WHERE kind = 'internal note'"),
            "a-note,b-note");
    }
    void accountsReadAndWriteTheirOwn()
    {
        QFETCH(QString, who);
        QFETCH(QString, statement);
        QFETCH(QString, output);
        QFETCH(QString, error);
        QFETCH(QString, check);
        QFETCH(QString, checked);
        // QMap::value() would return an empty login for a mistyped key, and the row would then
        // fail for the wrong reason or pass as a refusal.
        QVERIFY(logins.contains(who));
        const testsupport::CliRun run = testsupport::runMariadb(logins.value(who), statement);
        if (output == QLatin1String("ERROR")) {
            QVERIFY2(!run.ok, qPrintable(run.output));
            // Looks for the client's own "ERROR <number>" line, so a client that never started
            // does not count as refused. It may stand on any line, as other output can come before
            // it.
            static const QRegularExpression refusal(QStringLiteral("^ERROR \\d+ "), QRegularExpression::MultilineOption);
            QVERIFY2(run.error.contains(refusal), qPrintable(run.error));
            // An empty `error` is contained in any text, so rows without wording pass here.
            QVERIFY2(run.error.contains(error), qPrintable(run.error));
        } else {
            QVERIFY2(run.ok, qPrintable(run.error));
            QCOMPARE(run.output, output);
        }
        // Read back as administrator, who sees the tables themselves: a refused statement must
        // also have left nothing behind.
        if (!check.isEmpty())
            QCOMPARE(adminText(check), checked);
    }

    // A message takes a case on hold back to Open, and the history names the employee and
    // the change; on an open case it changes nothing but the thread.
    void messageTakesCaseOffHold()
    {
        // Two messages in one session: the first finds the case on hold, the second finds it
        // already open.
        const testsupport::CliRun run = testsupport::runMariadb(
            logins.value(QStringLiteral("employee B")),
            QStringLiteral("INSERT INTO CaseThread (caseId, body) VALUES (2, 'still broken'); "
                           "INSERT INTO CaseThread (caseId, body) VALUES (2, 'and again')"));
        QVERIFY2(run.ok, qPrintable(run.error));
        // One row for two messages: only the first changed the case. The actor is Bob, and the
        // engineer stays as he was through the reopening.
        QCOMPARE(testsupport::adminRows(QStringLiteral(
                     "SELECT actorName, action, statusBefore, statusAfter, engineerAfter FROM CaseHistory "
                     "WHERE caseId = 2 AND action <> 'created' ORDER BY id")),
                 (QList<QVariantList>{{QStringLiteral("Bob"), QStringLiteral("updated"), QStringLiteral("Hold"),
                                       QStringLiteral("Open"), QStringLiteral("thread.eng")}}));
        // The three messages from init() plus the two sent here, so the second was stored although
        // it left no history.
        QCOMPARE(adminScalar(QStringLiteral("SELECT COUNT(*) FROM CaseMessage WHERE caseId = 2")).toInt(), 5);
    }
};

QTEST_GUILESS_MAIN(TestCaseThreadAccess)
#include "tst_case_thread_access.moc"
