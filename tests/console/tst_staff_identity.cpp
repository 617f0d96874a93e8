// What each database account may do, tried with the plain mariadb client as someone holding
// its password would: staff members' own accounts (engineer, manager, disabled), the shared
// employees' account and a per-employee account. What least privilege allows works; the rest
// the server refuses, and what the server sets (actor, times, a new case's state) cannot be
// forged from the session.
#include "employee_accounts.h"
#include "staff_accounts.h"
#include "test_database.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::adminExec;
using testsupport::adminScalar;

namespace {

// Drives an external mariadb process with SQL text and judges each run by its exit status, the
// last line it prints and its error text. The fixture first builds the accounts and seed rows over
// the administrator's connection and keeps the two employee-side identities in members. The
// table-driven test then looks up an identity by key and hands it with a statement to runMariadb.
// The migration and lifecycle tests create and drop staff accounts of their own. All tests work on
// one database with no rollback between rows, so a change made by one row is still there for the
// rows after it.
struct Who {
    QString user;
    QString password;
    // Statements name their tables without a schema, so this value decides which object "Ticket"
    // or "OwnChatList" means. The same SQL text can reach different objects for two accounts.
    QString database = QStringLiteral("HelpDesk");
    bool plain = false; // without TLS
};

// The defaults describe a failed run with no text, which is what a caller gets when the client
// never finished.
struct ClientRun {
    bool ok = false;
    QString output;
    QString error;
};

// Each call is a new process and so a new sign-in: session variables do not carry over, and a role
// or password changed in between is met afresh. Statements joined by semicolons in one call share
// a session, and the client stops at the first that fails, so ok means that the whole chain ran.
ClientRun runMariadb(const Who &who, const QString &statement)
{
    const testsupport::DbEnv &env = testsupport::dbEnv();
    QProcess process;
    // --no-defaults has to be the first option, and keeps option files on the machine from
    // altering the run. TCP is forced because the client would otherwise use a socket for
    // "localhost". -N drops the column names and -B separates columns with tabs, which is the form
    // the expected texts take, as in "ann\t1\t1". A plain run gives --ssl=0 in both TLS positions;
    // the repeat changes nothing.
    process.start(QStringLiteral("mariadb"),
                  {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=tcp"), QStringLiteral("-h"), env.host,
                   QStringLiteral("-P"), QString::number(env.port),
                   who.plain ? QStringLiteral("--ssl=0") : QStringLiteral("--ssl-ca=") + env.tlsCa,
                   who.plain ? QStringLiteral("--ssl=0") : QStringLiteral("--ssl-verify-server-cert"),
                   QStringLiteral("-u"), who.user,
                   QStringLiteral("--password=") + who.password, QStringLiteral("-N"), QStringLiteral("-B"),
                   who.database, QStringLiteral("-e"), statement});
    ClientRun run;
    // False means that the client could not be started or ran longer than 60 seconds. The error
    // text then stays empty, so a row expecting a refusal fails its "ERROR" check instead of
    // taking a missing client for a refusal.
    if (!process.waitForFinished(60000))
        return run;
    // The exit code means something only after a normal exit, so a crashed client must be ruled
    // out as well.
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // Trimming removes the final newline; without that, splitting on newlines would give an empty
    // last line to compare.
    run.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.error = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

// The names "ann" and "max" also stand as literals in the seed rows, statements and expected
// outputs below, so they have to be changed together.
const Who kEngineer{QStringLiteral("ann"), QStringLiteral("ann-pw-1")};
const Who kManager{QStringLiteral("max"), QStringLiteral("max-pw-1")};
const Who kDisabled{QStringLiteral("off"), QStringLiteral("off-pw-1")};

// Shows a case's forgeable fields: status, engineer, remark empty, created today, solved empty, name.
const QString kNewestCase = QStringLiteral(
    "SELECT employeeName, issueStatus, itEngineer, remarkInformation IS NULL, DATE(issueCreateTime) = CURDATE(), "
    "issueSolvedTime IS NULL FROM Ticket ORDER BY id DESC LIMIT 1");
// %1 takes a complete SQL literal with its quotes, such as 'Otto'. The closing semicolon and blank
// let kNewestCase be appended, so that the insert and the read-back run in one session.
const QString kForgedCase = QStringLiteral(
    "INSERT INTO Ticket (employeeName, employeeDepartment, issueType, issueLevel, issueDescription, issueStatus, "
    "itEngineer, remarkInformation, solutionDescription, issueCreateTime, issueSolvedTime) VALUES (%1, 'IT', "
    "'Printer', '2', 'jam', 'Closed', 'ann', 'Closed by ann (forged)', 'done', '2001-01-01', '2001-01-02'); ");
// The columns an employee's account may fill at all.
const QString kForgedOwnCase = QStringLiteral(
    "INSERT INTO Ticket (employeeName, employeeDepartment, issueType, issueLevel, issueDescription, issueStatus, "
    "itEngineer, issueCreateTime) VALUES (%1, 'IT', 'Printer', '2', 'jam', 'Closed', 'ann', '2001-01-01'); ");

} // namespace

// Qt Test calls the private slots in declaration order, with initTestCase first, cleanupTestCase
// last and a _data slot before the test it feeds.
class TestStaffIdentity : public QObject
{
    Q_OBJECT

    QTemporaryDir accountsDir;
    // Blank until initTestCase has provisioned the account, because the account name and password
    // come from that result.
    Who employee; // the per-employee account of Emma
    Who shared;

private slots:
    // A failed check here returns at once, and Qt Test then runs none of the test functions, so
    // they can rely on every account and row prepared below.
    void initTestCase()
    {
        QVERIFY(accountsDir.isValid());
        // Rows other tests left without accounts would be migrated too.
        testsupport::resetTables({QStringLiteral("HelpDesk_Team")});
        // Clears what an interrupted run may have left, so that the creations below do not meet
        // existing names. The routine has to succeed for an absent account too, as on a first run.
        // Only the name of tmp.eng matters here, hence its empty password.
        for (const Who &staff : {kEngineer, kManager, kDisabled, Who{QStringLiteral("tmp.eng"), {}}})
            QVERIFY(adminExec(QStringLiteral("CALL HelpDesk.DropStaffAccount(?)"), {staff.user}));
        // The last argument decides whether the password must be replaced at first sign-in. With 0
        // the account can run statements at once; accountLifecycle passes 1 and gets the demand
        // for SET PASSWORD.
        QVERIFY(adminExec(QStringLiteral("CALL HelpDesk.CreateStaffAccount(?, ?, 'Engineer', 1, 0)"),
                          {kEngineer.user, kEngineer.password}));
        QVERIFY(adminExec(QStringLiteral("CALL HelpDesk.CreateStaffAccount(?, ?, 'Manager', 1, 0)"),
                          {kManager.user, kManager.password}));
        // The 0 after the role makes this member inactive from the start, while the password stays
        // a known one. The "disabled" row can therefore offer the right password and still expect
        // a refusal.
        QVERIFY(adminExec(QStringLiteral("CALL HelpDesk.CreateStaffAccount(?, ?, 'Engineer', 0, 0)"),
                          {kDisabled.user, kDisabled.password}));

        // Comes before the reset of EmployeeAccount, so the removal still meets that table as the
        // previous run left it.
        QVERIFY(quillon::identity::removeEmployeeAccounts(testsupport::adminDb()).ok);
        testsupport::resetTables({QStringLiteral("EmployeeAccount"), QStringLiteral("Employee"), QStringLiteral("Ticket"), QStringLiteral("ChatList"),
                                  QStringLiteral("KnowledgeTerm"), QStringLiteral("KnowledgeTermCount")});
        // Emma is the employee who gets an account below; Otto is the other person whose name is
        // used when an account acts for someone else.
        QVERIFY(adminExec(QStringLiteral("INSERT INTO Employee (employeeName, employeeDepartment) "
                                         "VALUES ('Emma', 'IT'), ('Otto', 'IT')")));
        QVERIFY(adminExec(QStringLiteral("INSERT INTO ChatList (employeeName, ipAddress) VALUES ('max', '127.0.0.5')")));
        // Gives the engineer rows a case to count, update and read back; without it "engineer
        // reads cases" would show 0.
        QVERIFY(adminExec(QStringLiteral("INSERT INTO Ticket (employeeName, issueDescription, issueStatus, itEngineer, "
                                         "issueCreateTime) VALUES ('Otto', 'screen', 'Open', 'UnOwned', NOW())")));
        // An older program's hash written straight into the staff list never stays there.
        QVERIFY(adminExec(QStringLiteral("UPDATE HelpDesk_Team SET password = '$argon2id$v=19$stale' "
                                         "WHERE userName = 'ann'")));
        // One published article and one draft share the term "shared"; only the draft holds "draftword".
        QVERIFY(adminExec(QStringLiteral("INSERT INTO KnowledgeTerm (term, articleId, titleHits, bodyHits, published) "
                                         "VALUES ('shared', 1, 1, 1, 1), ('shared', 2, 1, 1, 0), "
                                         "('draftword', 2, 1, 1, 0)")));
        // The stored counts include the draft: "shared" is in two articles, so it has 2 and 2, and
        // "draftword" has 1 and 1. Employee-side accounts must see only the published part, which
        // is why later rows expect "1\t1" for the first and no row for the second.
        QVERIFY(adminExec(QStringLiteral("INSERT INTO KnowledgeTermCount (term, titleDocs, bodyDocs) "
                                         "VALUES ('shared', 2, 2), ('draftword', 1, 1)")));

        quillon::identity::ProvisionRequest request;
        // Limits the request to Emma, so the first account in the result can be taken as hers.
        request.employeeName = QStringLiteral("Emma");
        request.outputDirectory = accountsDir.path();
        request.clientHost = testsupport::dbEnv().host;
        request.clientPort = QString::number(testsupport::dbEnv().port);
        request.tls.caFile = testsupport::dbEnv().tlsCa;
        const quillon::identity::ProvisionResult made =
            quillon::identity::provisionEmployeeAccounts(testsupport::adminDb(), request);
        QVERIFY2(made.ok, qPrintable(made.error));
        // Reading the first entry relies on the check of made.ok just above. The database differs
        // from the default, so this account's unqualified table names resolve in HelpDeskEmployee.
        employee = {made.accounts.first().accountName, made.accounts.first().password,
                    QStringLiteral("HelpDeskEmployee")};
        shared = {testsupport::dbEnv().clientUser, testsupport::dbEnv().clientPassword};
    }

    void cleanupTestCase()
    {
        // Results are ignored so that one failed drop does not keep the others from being tried.
        // tmp.eng is not listed: accountLifecycle drops it at its end, and the next initTestCase
        // clears it if that test stopped early.
        for (const Who &staff : {kEngineer, kManager, kDisabled})
            adminExec(QStringLiteral("CALL HelpDesk.DropStaffAccount(?)"), {staff.user});
    }

    // Each row: who, statement, whether the server runs it, and (when it does) what it shows.
    void accountsMayDoWhatTheirRoleNeeds_data()
    {
        // Holds a key into the accounts table of the test function, not a user name. The two must
        // match exactly, since an unknown key yields a blank Who and no error of its own.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("shown");

        // The default "*" means that success alone counts and the output is not compared. Refused
        // rows leave it at that, as they have no result to show.
        const auto row = [](const char *name, const char *who, const QString &statement, bool allowed,
                            const QString &shown = QStringLiteral("*")) {
            QTest::newRow(name) << QString::fromLatin1(who) << statement << allowed << shown;
        };
        // Engineers read cases and change status, engineer, solution and remark only.
        row("engineer reads cases", "engineer", QStringLiteral("SELECT COUNT(*) > 0 FROM Ticket"), true, "1");
        row("engineer changes status and remark", "engineer",
            QStringLiteral("UPDATE Ticket SET issueStatus = 'Hold', remarkInformation = 'r' WHERE employeeName = 'Otto'"),
            true);
        // The row before this one updates the same table with success, so what is refused here is
        // the column and not UPDATE on Ticket as a whole.
        row("engineer renames a case's employee", "engineer",
            QStringLiteral("UPDATE Ticket SET employeeName = 'Emma'"), false);
        row("engineer rewrites a description", "engineer", QStringLiteral("UPDATE Ticket SET issueDescription = 'x'"),
            false);
        row("engineer moves a create time", "engineer", QStringLiteral("UPDATE Ticket SET issueCreateTime = NOW()"),
            false);
        row("engineer deletes a case", "engineer", QStringLiteral("DELETE FROM Ticket"), false);
        row("engineer writes history", "engineer",
            QStringLiteral("INSERT INTO CaseHistory (caseId, actionTime, action) VALUES (1, NOW(), 'closed')"), false);
        row("engineer writes counts", "engineer", QStringLiteral("UPDATE CaseCountByStatusEngineer SET cases = 0"),
            false);
        row("engineer writes report days", "engineer", QStringLiteral("DELETE FROM CaseReportDay"), false);
        row("engineer writes report state", "engineer",
            QStringLiteral("UPDATE CaseReportState SET filledThrough = '2001-01-01'"), false);
        // The query itself is permitted; the 0 is what matters. initTestCase wrote a hash into
        // ann's row, so a stored hash would make this 1 or more.
        row("engineer reads no password hash", "engineer",
            QStringLiteral("SELECT COUNT(*) FROM HelpDesk_Team WHERE password <> ''"), true, "0");
        row("engineer adds a manager row", "engineer",
            QStringLiteral("INSERT INTO HelpDesk_Team (userName, roleTitle) VALUES ('evil', 'Manager')"), false);
        row("engineer creates an account", "engineer",
            QStringLiteral("CALL CreateStaffAccount('evil', 'pw', 'Manager', 1, 0)"), false);
        row("engineer changes the publishing right", "engineer",
            QStringLiteral("UPDATE KnowledgeSettings SET publishRoles = 'Engineer'"), false);
        row("engineer renames an employee", "engineer", QStringLiteral("UPDATE Employee SET employeeName = 'Z'"),
            false);
        row("engineer reads account mappings", "engineer", QStringLiteral("SELECT * FROM EmployeeAccount"), false);
        row("engineer reads server accounts", "engineer", QStringLiteral("SELECT * FROM mysql.global_priv"), false);
        // Writes through OwnChatList and reads through ChatList, so the expected address also
        // shows that the write reached the shared table.
        row("engineer writes own chat row", "engineer",
            QStringLiteral("INSERT INTO OwnChatList (employeeName, ipAddress, computerName, Level) "
                           "VALUES ('ann', '127.0.0.2', 'pc', 1); UPDATE OwnChatList SET ipAddress = '127.0.0.3'; "
                           "SELECT ipAddress FROM ChatList WHERE employeeName = 'ann'"),
            true, "127.0.0.3");
        // Same object and same action as the row above, but with max's name, so the refusal
        // depends on whose row is written.
        row("engineer writes another's chat row", "engineer",
            QStringLiteral("INSERT INTO OwnChatList (employeeName, ipAddress) VALUES ('max', '127.0.0.9')"), false);
        row("engineer rewrites another's chat address", "engineer",
            QStringLiteral("UPDATE ChatList SET ipAddress = '127.0.0.9' WHERE employeeName = 'max'"), false);
        // The history names the signed-in account and the server's time, whatever the session says.
        row("engineer forges actor and time", "engineer",
            QStringLiteral("SET @quillon_actor = 'max'; SET timestamp = UNIX_TIMESTAMP('2001-01-01'); "
                           "UPDATE Ticket SET issueStatus = 'Closed', issueSolvedTime = '2001-01-01' "
                           "WHERE employeeName = 'Otto'; SET timestamp = DEFAULT; "
                           "SELECT h.actorName, DATE(h.actionTime) = CURDATE(), DATE(t.issueSolvedTime) = CURDATE() "
                           "FROM CaseHistory h JOIN Ticket t ON t.id = h.caseId "
                           "WHERE t.employeeName = 'Otto' ORDER BY h.id DESC LIMIT 1"),
            true, "ann\t1\t1");

        // Managers also keep employees, lookups, news and knowledge settings, and staff through the routines.
        row("manager edits an employee", "manager",
            QStringLiteral("UPDATE Employee SET workNumber = '7' WHERE employeeName = 'Otto'"), true);
        row("manager adds news", "manager", QStringLiteral("INSERT INTO News (newsTitle) VALUES ('n')"), true);
        row("manager changes knowledge settings", "manager",
            QStringLiteral("UPDATE KnowledgeSettings SET clientSuggestions = 1"), true);
        // The final count is reached only if both calls succeeded, and 0 shows that the drop
        // removed the row in the staff list along with the account.
        row("manager makes and removes a staff account", "manager",
            QStringLiteral("CALL CreateStaffAccount('tmp.eng', 'pw-tmp-1', 'Engineer', 1, 0); "
                           "CALL DropStaffAccount('tmp.eng'); SELECT COUNT(*) FROM HelpDesk_Team "
                           "WHERE userName = 'tmp.eng'"),
            true, "0");
        row("manager resets the administrator", "manager",
            QStringLiteral("CALL SetStaffPassword('quillon_admin', 'x', 0)"), false);
        // The same routine works for a manager on tmp.eng in accountLifecycle, so it is the
        // account named here that causes the refusal.
        row("manager disables the administrator", "manager",
            QStringLiteral("CALL UpdateStaffAccount('quillon_admin', 'Manager', 0)"), false);
        // Creating tmp.eng with the same arguments otherwise is allowed above; only the reserved
        // name differs.
        row("manager names a program account", "manager",
            QStringLiteral("CALL CreateStaffAccount('quillon_console', 'pw', 'Manager', 1, 0)"), false);
        // The routines change this table for a manager, but a direct UPDATE must fail even for
        // that role.
        row("manager writes the staff list", "manager",
            QStringLiteral("UPDATE HelpDesk_Team SET roleTitle = 'Manager'"), false);
        row("manager grants itself", "manager", QStringLiteral("GRANT ALL ON HelpDesk.* TO 'max'@'%'"), false);
        row("manager writes history", "manager", QStringLiteral("DELETE FROM CaseHistory"), false);
        row("manager writes counts", "manager", QStringLiteral("DELETE FROM CaseCountByDayDepartment"), false);
        // Comparing inside the query gives "1" however many mappings exist; Emma's is enough.
        row("manager reads account mappings for backups", "manager",
            QStringLiteral("SELECT COUNT(*) >= 1 FROM EmployeeAccount"), true, "1");
        row("manager rewrites a description", "manager", QStringLiteral("UPDATE Ticket SET issueDescription = 'x'"),
            false);

        row("disabled member signs in", "disabled", QStringLiteral("SELECT 1"), false);
        // The server requires TLS of the programs' accounts here, and so of every staff member's.
        row("engineer signs in without TLS", "engineer in clear", QStringLiteral("SELECT 1"), false);
        row("disabled member with a wrong password", "disabled-wrong", QStringLiteral("SELECT 1"), false);
        row("the old console account signs in", "old console", QStringLiteral("SELECT 1"), false);

        // A new case is the employee's request only: state, engineer, remark and times are the server's.
        row("shared client forges a case", "shared", kForgedCase.arg(QStringLiteral("'Otto'")) + kNewestCase, true,
            "Otto\tOpen\tUnOwned\t1\t1\t1");
        row("shared client changes a case", "shared", QStringLiteral("UPDATE Ticket SET issueStatus = 'Closed'"),
            false);
        row("shared client writes a staff chat row", "shared",
            QStringLiteral("INSERT INTO ChatList (employeeName, ipAddress) VALUES ('max', '127.0.0.9')"), false);
        row("shared client reads the staff list", "shared", QStringLiteral("SELECT * FROM HelpDesk_Team"), false);
        row("shared client counts a draft's word", "shared",
            QStringLiteral("SELECT COUNT(*) FROM PublishedTermCount WHERE term = 'draftword'"), true, "0");
        row("shared client weighs a shared word", "shared",
            QStringLiteral("SELECT titleDocs, bodyDocs FROM PublishedTermCount WHERE term = 'shared'"), true, "1\t1");
        row("employee forges a case", "employee", kForgedOwnCase.arg(QStringLiteral("'Emma'")) + kNewestCase, true,
            "Emma\tOpen\tUnOwned\t1\t1\t1");
        // The foreign name is replaced rather than refused: 'Otto' is sent, the insert succeeds,
        // and the newest case shows Emma.
        row("employee files under another name", "employee", kForgedOwnCase.arg(QStringLiteral("'Otto'")) + kNewestCase,
            true, "Emma\tOpen\tUnOwned\t1\t1\t1");
        // The longer insert also names the remark, solution and solved time. The shared account
        // may send these and has the remark and solved time discarded, whereas here the whole
        // statement is refused, so there is no case to read back.
        row("employee writes a remark", "employee", kForgedCase.arg(QStringLiteral("'Emma'")), false);
        row("employee counts a draft's word", "employee",
            QStringLiteral("SELECT COUNT(*) FROM PublishedTermCount WHERE term = 'draftword'"), true, "0");
        row("employee weighs a shared word", "employee",
            QStringLiteral("SELECT titleDocs, bodyDocs FROM PublishedTermCount WHERE term = 'shared'"), true, "1\t1");
        row("employee writes another's chat row", "employee",
            QStringLiteral("INSERT INTO OwnChatList (employeeName, ipAddress) VALUES ('Otto', '127.0.0.9')"), false);
    }
    void accountsMayDoWhatTheirRoleNeeds()
    {
        QFETCH(QString, who);
        QFETCH(QString, statement);
        QFETCH(bool, allowed);
        QFETCH(QString, shown);
        // Built inside the test because employee and shared have values only after initTestCase
        // has run.
        const QHash<QString, Who> accounts{
            {QStringLiteral("engineer"), kEngineer},
            {QStringLiteral("manager"), kManager},
            {QStringLiteral("disabled"), kDisabled},
            {QStringLiteral("engineer in clear"), {kEngineer.user, kEngineer.password, QStringLiteral("HelpDesk"), true}},
            {QStringLiteral("disabled-wrong"), {kDisabled.user, QStringLiteral("wrong")}},
            {QStringLiteral("old console"), {QStringLiteral("quillon_console"), testsupport::dbEnv().consolePassword}},
            {QStringLiteral("shared"), shared},
            {QStringLiteral("employee"), employee},
        };
        const ClientRun run = runMariadb(accounts.value(who), statement);
        // When a statement that should be refused runs after all, the error is empty, so the
        // message falls back to what the statement printed.
        QVERIFY2(run.ok == allowed, qPrintable(run.error.isEmpty() ? run.output : run.error));
        // Only the last line counts, so in a chain it is the closing SELECT that is compared.
        if (allowed && shown != QLatin1String("*"))
            QCOMPARE(run.output.split(QLatin1Char('\n')).last(), shown);
        // A failed run is not enough: the client must have reported an error, which rules out a
        // timeout or a client that did not start.
        if (!allowed)
            QVERIFY2(run.error.contains(QLatin1String("ERROR")), qPrintable(run.error));
    }

    // Disabling ends the member's sessions and sign-ins; enabling gives both back; a first
    // password allows nothing but choosing a new one.
    // The move from the shared console account: every staff row gets an account of its own with a
    // first password (a disabled member's locked), the old hashes are gone, and a second run makes none.
    void migrationGivesEveryRowAnAccount()
    {
        for (const char *name : {"legacy.eng", "legacy.off"})
            QVERIFY(adminExec(QStringLiteral("CALL HelpDesk.DropStaffAccount(?)"), {QString::fromLatin1(name)}));
        // Written straight into the table instead of through CreateStaffAccount, so the rows have
        // no database accounts, which is the state the migration starts from.
        QVERIFY(adminExec(QStringLiteral("INSERT INTO HelpDesk_Team (userName, password, roleTitle, isActive) VALUES "
                                         "('legacy.eng', '$argon2id$v=19$a', 'Engineer', 1), "
                                         "('legacy.off', '$argon2id$v=19$b', 'Manager', 0)")));
        QList<quillon::staff::FirstPassword> made;
        QString error;
        QVERIFY2(quillon::staff::migrate(testsupport::adminDb(), &made, &error), qPrintable(error));
        // Looked up by name because the result may hold other rows and its order is not relied on.
        QHash<QString, QString> first;
        for (const quillon::staff::FirstPassword &account : std::as_const(made))
            first.insert(account.userName, account.password);
        QVERIFY(first.contains(QStringLiteral("legacy.eng")) && first.contains(QStringLiteral("legacy.off")));
        // ann already has an account, so she must not be handed a first password; a new one would
        // also make kEngineer useless.
        QVERIFY(!first.contains(kEngineer.user));
        ClientRun run = runMariadb({QStringLiteral("legacy.eng"), first.value(QStringLiteral("legacy.eng"))},
                                   QStringLiteral("SELECT 1"));
        // The error must ask for SET PASSWORD. A mere failure would not show that the first
        // password was accepted.
        QVERIFY2(run.error.contains(QLatin1String("SET PASSWORD")), qPrintable(run.error));
        run = runMariadb({QStringLiteral("legacy.off"), first.value(QStringLiteral("legacy.off"))},
                         QStringLiteral("SELECT 1"));
        // The right password with a "locked" error shows that isActive = 0 was carried over to the
        // account.
        QVERIFY2(run.error.contains(QLatin1String("locked")), qPrintable(run.error));
        // Counts over the whole staff list, so no row may keep a hash, not just the two added
        // here.
        QCOMPARE(adminScalar(QStringLiteral("SELECT COUNT(*) FROM HelpDesk_Team WHERE password <> ''")).toInt(), 0);

        // Emptied so that the check after the second run cannot be met or spoiled by entries of
        // the first.
        made.clear();
        QVERIFY2(quillon::staff::migrate(testsupport::adminDb(), &made, &error), qPrintable(error));
        QVERIFY(made.isEmpty());
        for (const char *name : {"legacy.eng", "legacy.off"})
            QVERIFY(adminExec(QStringLiteral("CALL HelpDesk.DropStaffAccount(?)"), {QString::fromLatin1(name)}));
    }

    void accountLifecycle()
    {
        // The steps below build on each other: each expects the password, role and state that the
        // previous one left, so they cannot be reordered.
        const Who tmp{QStringLiteral("tmp.eng"), QStringLiteral("first-pw-1")};
        QVERIFY(adminExec(QStringLiteral("CALL HelpDesk.DropStaffAccount('tmp.eng')")));
        QVERIFY(adminExec(QStringLiteral("CALL HelpDesk.CreateStaffAccount('tmp.eng', ?, 'Engineer', 1, 1)"),
                          {tmp.password}));
        ClientRun run = runMariadb(tmp, QStringLiteral("SELECT COUNT(*) FROM Ticket"));
        QVERIFY(!run.ok);
        QVERIFY2(run.error.contains(QLatin1String("SET PASSWORD")), qPrintable(run.error));
        // This password must equal the literal in the SET PASSWORD statement that follows, as
        // every later sign-in uses it.
        const Who changed{tmp.user, QStringLiteral("second-pw-2")};
        QVERIFY(runMariadb(tmp, QStringLiteral("SET PASSWORD = PASSWORD('second-pw-2')")).ok);
        // The old password has to stop working; otherwise the change would merely have added a
        // second way in.
        QVERIFY(!runMariadb(tmp, QStringLiteral("SELECT 1")).ok);
        // No SET ROLE is sent, so the answer shows the role that is active right from sign-in.
        run = runMariadb(changed, QStringLiteral("SELECT CURRENT_ROLE()"));
        QVERIFY2(run.ok, qPrintable(run.error));
        QCOMPARE(run.output, QStringLiteral("quillon_engineer"));

        // Made a manager: the new role is the one the next session holds.
        QVERIFY(runMariadb(kManager, QStringLiteral("CALL UpdateStaffAccount('tmp.eng', 'Manager', 1)")).ok);
        QCOMPARE(runMariadb(changed, QStringLiteral("SELECT CURRENT_ROLE()")).output, QStringLiteral("quillon_manager"));
        QCOMPARE(adminScalar(QStringLiteral("SELECT roleTitle FROM HelpDesk_Team WHERE userName = 'tmp.eng'")).toString(),
                 QStringLiteral("Manager"));

        // Sets the role back and disables in one call. The "locked" text checked next tells this
        // apart from a wrong password.
        QVERIFY(runMariadb(kManager, QStringLiteral("CALL UpdateStaffAccount('tmp.eng', 'Engineer', 0)")).ok);
        run = runMariadb(changed, QStringLiteral("SELECT 1"));
        QVERIFY(!run.ok);
        QVERIFY2(run.error.contains(QLatin1String("locked")), qPrintable(run.error));
        QCOMPARE(adminScalar(QStringLiteral("SELECT isActive FROM HelpDesk_Team WHERE userName = 'tmp.eng'")).toInt(), 0);

        QVERIFY(runMariadb(kManager, QStringLiteral("CALL UpdateStaffAccount('tmp.eng', 'Engineer', 1)")).ok);
        // The password chosen before the lock works again, so enabling does not require a new one.
        QVERIFY(runMariadb(changed, QStringLiteral("SELECT 1")).ok);
        QVERIFY(runMariadb(kManager, QStringLiteral("CALL DropStaffAccount('tmp.eng')")).ok);
        QVERIFY(!runMariadb(changed, QStringLiteral("SELECT 1")).ok);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestStaffIdentity)
#include "tst_staff_identity.moc"
