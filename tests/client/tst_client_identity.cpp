// What one employee can do to another's cases and chat address, in the shared
// mode and with per-employee accounts: with the plain mariadb client, as someone
// holding a copied settings file would, and with the client program itself. Also
// what the client tells its employee about their own cases, and only theirs.
#include "alert_presenter.h"
#include "client_fixture.h"
#include "connection_settings.h"
#include "employee_accounts.h"
#include "employee_identity.h"
#include "message_recorder.h"
#include "own_case_watch.h"
#include "test_database.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

using clientfixture::child;
using clientfixture::choose;
using testsupport::adminScalar;

namespace {

const QString &kSent = clientfixture::kRequestSent;
const QString &kSendFailed = clientfixture::kRequestFailed;

// Filled by position as user, password, database, so the order of the fields matters. The database
// is the default one for the connection: the same unqualified name, such as Ticket, reaches
// different objects in HelpDesk and in HelpDeskEmployee.
struct Credentials {
    QString user;
    QString password;
    QString database;
};

// A run that never starts or times out keeps these defaults: not ok, with both texts empty. That
// is how withTheMariadbClient() tells it from a refusal, which must bring an error text from the
// server.
struct ClientRun {
    bool ok = false;
    QString output;
    QString error;
};

// Runs one statement text in a fresh session and returns what the client printed. Several
// statements may be joined with semicolons; they share that session, which the rows using
// ROW_COUNT() need.
ClientRun runMariadb(const Credentials &who, const QString &statement)
{
    const testsupport::DbEnv &env = testsupport::dbEnv();
    QProcess process;
    // The arguments go to the process without a shell, so quotes in a statement need no escaping.
    // --no-defaults has to come first and keeps option files on the machine from changing the run.
    // TCP is forced because the client would otherwise use a local socket for localhost. -N and -B
    // leave bare values, without column names or table borders.
    process.start(QStringLiteral("mariadb"),
                  {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=tcp"), QStringLiteral("-h"), env.host,
                   QStringLiteral("-P"), QString::number(env.port), QStringLiteral("-u"), who.user,
                   QStringLiteral("--password=") + who.password, QStringLiteral("-N"), QStringLiteral("-B"),
                   who.database, QStringLiteral("-e"), statement});
    ClientRun run;
    // False both when the program could not be started and when it is still running after 60
    // seconds. The process object ends a program that is still running when it goes out of scope.
    if (!process.waitForFinished(60000))
        return run;
    // The exit code means nothing after a crash, so the exit status is tested as well. The client
    // exits with a non-zero code when a statement fails.
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // Trimming drops the final newline, so a count printed as "1" and a line end compares equal to
    // "1". A successful INSERT or UPDATE prints nothing in batch mode and gives an empty string.
    run.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.error = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

// Reads the case descriptions from the model behind the dialog's table, so it tells what the
// employee is shown and not what the database holds. The result is sorted, so expected lists must
// be in sorted order too. A model of another type gives an empty list.
QStringList shownDescriptions(const QuillonClientDialog &dialog)
{
    auto *model = qobject_cast<QSqlTableModel *>(child<QTableView>(dialog, QStringLiteral("tableView"))->model());
    QStringList shown;
    for (int row = 0; model && row < model->rowCount(); ++row)
        shown << model->record(row).value(QStringLiteral("issueDescription")).toString();
    shown.sort();
    return shown;
}

} // namespace

// initTestCase() creates the employee accounts and both settings folders once, and init() refills
// the tables before each test function and each data row. Tests may therefore change cases, chat
// rows and articles freely, but they share the accounts, the employees and the issue types.
class TestClientIdentity : public QObject
{
    Q_OBJECT

    QTemporaryDir accounts;
    // Like the accounts folder, it is deleted with this object, so the settings in it stay
    // readable for the whole run.
    QTemporaryDir sharedDir;
    // Filled by initTestCase() from the provisioning result, because the account name and password
    // are not known before then.
    Credentials alice;
    // The folder that holds Alice's settings file, not the file itself, since the settings
    // override takes a directory.
    QString aliceSettings;
    QString sharedSettings;

    // Turns the account word of a data row into a login. Only "employee A" and "console" are told
    // apart; any other word, "shared" included, gets the shared client account.
    Credentials who(const QString &account) const
    {
        const testsupport::DbEnv &env = testsupport::dbEnv();
        if (account == QLatin1String("employee A"))
            return alice;
        if (account == QLatin1String("console"))
            return {env.consoleUser, env.consolePassword, QStringLiteral("HelpDesk")};
        return {env.clientUser, env.clientPassword, QStringLiteral("HelpDesk")};
    }

private slots:
    // Accounts left by an earlier run are removed before the EmployeeAccount table is emptied,
    // while its rows are still there; cleanupTestCase() keeps the same order. A failed check ends
    // this function at once, so later steps can rely on the earlier ones.
    void initTestCase()
    {
        QVERIFY(accounts.isValid() && sharedDir.isValid());
        QVERIFY(quillon::identity::removeEmployeeAccounts(testsupport::adminDb()).ok);
        testsupport::resetTables({QStringLiteral("EmployeeAccount"), QStringLiteral("Employee")});
        // Alice is inserted first, and the first provisioned account is checked below to be hers.
        // The departments come back in withTheProgram(), which expects Sales for Alice and IT for
        // Bob.
        QVERIFY(testsupport::adminExec(QStringLiteral(
            "INSERT INTO Employee (employeeName, employeeDepartment) VALUES ('Alice', 'Sales'), ('Bob', 'IT')")));
        // The tests that send a request through the dialog choose this type by its text, so it has
        // to exist before a dialog is built.
        testsupport::resetTables({QStringLiteral("issueType")});
        QVERIFY(testsupport::adminExec(QStringLiteral("INSERT INTO issueType (issueType) VALUES ('Printer')")));

        quillon::identity::ProvisionRequest request;
        request.outputDirectory = accounts.path();
        request.clientHost = testsupport::dbEnv().host;
        request.clientPort = QString::number(testsupport::dbEnv().port);
        request.tls.off = true; // these accounts test the views, not the transport
        const quillon::identity::ProvisionResult made =
            quillon::identity::provisionEmployeeAccounts(testsupport::adminDb(), request);
        // Has to pass before accounts.first() is used, because first() must not be called on an
        // empty list.
        QVERIFY2(made.ok, qPrintable(made.error));
        QCOMPARE(made.accounts.first().employeeName, QStringLiteral("Alice"));
        // HelpDeskEmployee becomes the default database for this login, so a plain Ticket or
        // ChatList in a statement means the object there. The tables in HelpDesk have to be named
        // in full.
        alice = {made.accounts.first().accountName, made.accounts.first().password, QStringLiteral("HelpDeskEmployee")};
        aliceSettings = QFileInfo(made.accounts.first().settingsFile).absolutePath();
        sharedSettings = testsupport::writeSettingsFolder(sharedDir.path(), testsupport::Account::Client);
    }

    void cleanupTestCase()
    {
        quillon::identity::removeEmployeeAccounts(testsupport::adminDb());
        testsupport::resetTables({QStringLiteral("EmployeeAccount"), QStringLiteral("Employee")});
    }

    // Runs before every data row as well, so a row that succeeds in changing something does not
    // affect the next one.
    void init()
    {
        testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("ChatList"), QStringLiteral("HelpDesk_Team")});
        // The order matters: the rows below address Alice's case as id 1 and Bob's as ids 2 and 3,
        // which also needs the reset to restart the numbering. Bob's closed case is there to show
        // that the program lists open cases only.
        QVERIFY(testsupport::adminExec(QStringLiteral(
            "INSERT INTO Ticket (employeeName, issueStatus, issueDescription, itEngineer, issueCreateTime) VALUES "
            "('Alice', 'Open', 'a-open', 'UnOwned', NOW()), ('Bob', 'Open', 'b-open', 'UnOwned', NOW()), "
            "('Bob', 'Closed', 'b-closed', 'eng1', NOW())")));
        // Each address and computer name is distinct, so a later read shows whose row was touched.
        // withTheProgram() relies on pc-a and pc-b to see that the other employee's row stayed as
        // it was.
        QVERIFY(testsupport::adminExec(QStringLiteral(
            "INSERT INTO ChatList (employeeName, ipAddress, computerName, Level) VALUES "
            "('Alice', '10.0.0.1', 'pc-a', 1), ('Bob', '10.0.0.2', 'pc-b', 1)")));
        testsupport::resetTables({QStringLiteral("KnowledgeArticle")});
        // The published article gets id 1 and the draft id 2. Both contain "jam" and "jams", while
        // "tray" is only in the published one and "secret" only in the draft. A result can thus
        // show whether the draft leaked in.
        QVERIFY(testsupport::adminExec(QStringLiteral(
            "INSERT INTO KnowledgeArticle (title, problem, solution, tags, author, created, updated, published, "
            "titleGrams, searchGrams) VALUES "
            "('Printer jams: open tray B', 'jam', 'open tray B', '', 'eng1', NOW(), NOW(), 1, '', ''), "
            "('Printer jams draft', 'jam', 'secret draft', '', 'eng1', NOW(), NOW(), 0, '', '')")));
        // Has to follow the insert, because the term rows below expect an index that covers these
        // two articles, the draft included.
        QVERIFY(testsupport::indexKnowledge());
        // Set again for each row: the switch is expected to read 1, and withTheProgram() expects a
        // suggestion to appear.
        QVERIFY(testsupport::adminExec(QStringLiteral("UPDATE KnowledgeSettings SET clientSuggestions = 1")));
        clientfixture::failOnUnboundSlots();
    }

    // "employee A" signs in with Alice's own account; "shared" with the one client account
    // every desktop holds in the shared mode; "console" with the staff consoles' account.
    // `output` "ERROR" means the server refused; `check` is read back as administrator.
    void withTheMariadbClient_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("output");
        // Left empty when there is nothing to read back; the last column is then ignored.
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("checked");

        const QString bobsCases = QStringLiteral("SELECT COUNT(*) FROM Ticket WHERE employeeName = 'Bob'");
        const QString bobsAddress = QStringLiteral("SELECT ipAddress FROM ChatList WHERE employeeName = 'Bob'");
        // Counts by description whatever the employee name, so 0 means that the text reached no
        // case at all.
        const QString forged = QStringLiteral("SELECT COUNT(*) FROM Ticket WHERE issueDescription = 'forged'");

        // Succeeds with an empty result instead of an error: Bob's rows are filtered out, and
        // batch mode prints nothing for no rows. The COUNT(*) rows that follow print a number even
        // when nothing matches.
        QTest::newRow("A reads B's cases") << "employee A" << "SELECT issueDescription FROM Ticket WHERE employeeName = 'Bob'"
                                           << "" << "" << "";
        QTest::newRow("A counts cases") << "employee A" << "SELECT COUNT(*) FROM Ticket" << "1" << "" << "";
        // Knowing the ids does not help, as the filter applies before the condition: ids 2 and 3
        // exist but count as 0.
        QTest::newRow("A reads by B's case id") << "employee A" << "SELECT COUNT(*) FROM Ticket WHERE id IN (2, 3)"
                                                << "0" << "" << "";
        QTest::newRow("A reads the case table itself") << "employee A" << "SELECT COUNT(*) FROM HelpDesk.Ticket"
                                                       << "ERROR" << "" << "";
        QTest::newRow("A opens the shared database") << "employee A" << "USE HelpDesk" << "ERROR" << "" << "";
        QTest::newRow("A reads the account map") << "employee A" << "SELECT COUNT(*) FROM HelpDesk.EmployeeAccount"
                                                 << "ERROR" << "" << "";
        QTest::newRow("A changes B's case") << "employee A"
                                            << "UPDATE Ticket SET issueDescription = 'forged' WHERE employeeName = 'Bob'"
                                            << "ERROR" << forged << "0";
        // The refusal does not depend on whose case it is. Even for id 1, her own, the UPDATE is
        // an error, and the status stays Open.
        QTest::newRow("A changes own case") << "employee A" << "UPDATE Ticket SET issueStatus = 'Closed' WHERE id = 1"
                                            << "ERROR" << "SELECT issueStatus FROM Ticket WHERE id = 1" << "Open";
        QTest::newRow("A deletes B's cases") << "employee A" << "DELETE FROM Ticket WHERE employeeName = 'Bob'"
                                             << "ERROR" << bobsCases << "2";
        // The server files an employee's case under their own name, whatever name is sent.
        const QString forgedAs = QStringLiteral("SELECT employeeName FROM Ticket WHERE issueDescription = 'forged'");
        QTest::newRow("A inserts a case as B")
            << "employee A" << "INSERT INTO Ticket (employeeName, issueDescription, issueStatus) VALUES ('Bob', 'forged', 'Open')"
            << "" << forgedAs << "Alice";
        QTest::newRow("A inserts a case as nobody")
            << "employee A" << "INSERT INTO Ticket (issueDescription, issueStatus) VALUES ('forged', 'Open')"
            << "" << forgedAs << "Alice";
        // The name is her own here, so the remark column is what makes the server refuse. The
        // count stays at the 3 cases from init().
        QTest::newRow("A inserts a case with a staff remark")
            << "employee A" << "INSERT INTO Ticket (employeeName, remarkInformation) VALUES ('Alice', 'forged')"
            << "ERROR" << "SELECT COUNT(*) FROM Ticket" << "3";
        QTest::newRow("A inserts an own case")
            << "employee A" << "INSERT INTO Ticket (employeeName, issueDescription, issueStatus) VALUES ('Alice', 'own', 'Open')"
            << "" << "SELECT employeeName FROM Ticket WHERE issueDescription = 'own'" << "Alice";
        // Reading covers everyone, which the contact list in the program needs; changing is
        // limited by the rows that follow.
        QTest::newRow("A reads every chat address") << "employee A" << "SELECT COUNT(*) FROM ChatList" << "2" << "" << "";
        QTest::newRow("A changes B's chat row")
            << "employee A" << "UPDATE ChatList SET ipAddress = '10.6.6.6' WHERE employeeName = 'Bob'"
            << "ERROR" << bobsAddress << "10.0.0.2";
        // No error this time: Bob's row is not visible through this view, so the UPDATE matches
        // nothing and ROW_COUNT() gives 0. Both statements are in one text because ROW_COUNT()
        // speaks of the previous statement in the same session.
        QTest::newRow("A changes B's chat row through the own-row view")
            << "employee A" << "UPDATE OwnChatList SET ipAddress = '10.6.6.6' WHERE employeeName = 'Bob'; SELECT ROW_COUNT()"
            << "0" << bobsAddress << "10.0.0.2";
        // The row is hers before the change but would not be after it, and the server refuses
        // that. Her row is then still found under Alice.
        QTest::newRow("A renames own chat row to B")
            << "employee A" << "UPDATE OwnChatList SET employeeName = 'Bob'" << "ERROR"
            << "SELECT COUNT(*) FROM ChatList WHERE employeeName = 'Alice'" << "1";
        QTest::newRow("A registers under another name")
            << "employee A" << "INSERT INTO OwnChatList (employeeName, ipAddress) VALUES ('Carol', '10.6.6.6')"
            << "ERROR" << "SELECT COUNT(*) FROM ChatList" << "2";
        // There is no WHERE on purpose: a count of 1 out of the two chat rows shows that the view
        // reaches her row alone.
        QTest::newRow("A changes own chat row")
            << "employee A" << "UPDATE OwnChatList SET ipAddress = '10.0.0.9'; SELECT ROW_COUNT()" << "1"
            << "SELECT ipAddress FROM ChatList WHERE employeeName = 'Alice'" << "10.0.0.9";
        QTest::newRow("A reads employees") << "employee A" << "SELECT employeeName FROM Employee" << "Alice" << "" << "";
        // No step of this class inserts levels, so the 4 has to match what the test database
        // already contains.
        QTest::newRow("A reads the lookups") << "employee A" << "SELECT COUNT(*) FROM issueLevel" << "4" << "" << "";

        // The shared mode as it always was: one account, so every desktop is every employee.
        QTest::newRow("shared: reads B's cases") << "shared" << bobsCases << "2" << "" << "";
        QTest::newRow("shared: inserts a case as B")
            << "shared" << "INSERT INTO Ticket (employeeName, issueDescription, issueStatus) VALUES ('Bob', 'forged', 'Open')"
            << "" << forged << "1";
        // The expected output is empty because a successful UPDATE prints nothing; the change is
        // proved by reading Bob's address back.
        QTest::newRow("shared: changes B's chat row")
            << "shared" << "UPDATE ChatList SET ipAddress = '10.6.6.6' WHERE employeeName = 'Bob'" << ""
            << bobsAddress << "10.6.6.6";
        QTest::newRow("shared: no way into the employee views")
            << "shared" << "SELECT COUNT(*) FROM HelpDeskEmployee.Ticket" << "ERROR" << "" << "";

        QTest::newRow("console: every case") << "console" << "SELECT COUNT(*) FROM Ticket" << "3" << "" << "";

        // Knowledge: published articles and the suggestions switch, read only, in both modes.
        const QString draftSolution = QStringLiteral("SELECT solution FROM KnowledgeArticle WHERE published = 0");
        // Counts the draft too when run as administrator or from the console, hence 2, while the
        // published articles alone are 1.
        const QString articles = QStringLiteral("SELECT COUNT(*) FROM KnowledgeArticle");
        const QString suggestions = QStringLiteral("SELECT clientSuggestions FROM KnowledgeSettings");
        // Adds the same rows for both accounts, with the account in front of each row name to keep
        // the names distinct.
        for (const QString &account : {QStringLiteral("shared"), QStringLiteral("employee A")}) {
            // The employee's default database is not HelpDesk, so the table is named in full
            // there. A plain name would not test the right to the real table.
            const QString table = account == QLatin1String("shared") ? QStringLiteral("KnowledgeArticle")
                                                                      : QStringLiteral("HelpDesk.KnowledgeArticle");
            auto row = [&account](const char *what) { return qPrintable(account + QStringLiteral(": ") + QLatin1String(what)); };
            QTest::newRow(row("reads published articles")) << account << "SELECT title FROM PublishedArticle"
                                                           << "Printer jams: open tray B" << "" << "";
            // Both titles contain "jams", so a search that also covered the draft would print a
            // second line, "secret draft".
            QTest::newRow(row("finds them by full-text search"))
                << account << "SELECT solution FROM PublishedArticle WHERE MATCH(title, problem, solution, tags) "
                              "AGAINST('jams' IN BOOLEAN MODE)"
                << "open tray B" << "" << "";
            QTest::newRow(row("reads the article table")) << account << "SELECT COUNT(*) FROM " + table << "ERROR" << "" << "";
            QTest::newRow(row("reads the suggestions switch")) << account << suggestions << "1" << "" << "";
            // The switch in the same KnowledgeSettings is readable, so this row checks that the
            // access does not extend to the column with the roles.
            QTest::newRow(row("reads who may publish"))
                << account << "SELECT publishRoles FROM KnowledgeSettings" << "ERROR" << "" << "";
            QTest::newRow(row("turns suggestions off"))
                << account << "UPDATE KnowledgeSettings SET clientSuggestions = 0" << "ERROR" << suggestions << "1";
            QTest::newRow(row("changes a published article"))
                << account << "UPDATE PublishedArticle SET solution = 'forged'" << "ERROR"
                << "SELECT COUNT(*) FROM KnowledgeArticle WHERE solution = 'forged'" << "0";
            QTest::newRow(row("deletes a published article"))
                << account << "DELETE FROM PublishedArticle" << "ERROR" << articles << "2";
            QTest::newRow(row("adds an article"))
                << account << "INSERT INTO PublishedArticle (title, problem, solution) VALUES ('x', 'y', 'z')" << "ERROR"
                << articles << "2";
            QTest::newRow(row("publishes the draft"))
                << account << "UPDATE " + table + " SET published = 1" << "ERROR"
                << "SELECT COUNT(*) FROM KnowledgeArticle WHERE published = 1" << "1";
            // The read-back shows that the draft does exist, so the 0 comes from the view leaving
            // it out and not from a missing article.
            QTest::newRow(row("reads the draft by id")) << account << "SELECT COUNT(*) FROM PublishedArticle WHERE id = 2"
                                                         << "0" << draftSolution << "secret draft";
            // The term index: the published articles' terms only, and nothing to write.
            const QString terms = account == QLatin1String("shared") ? QStringLiteral("KnowledgeTerm")
                                                                      : QStringLiteral("HelpDesk.KnowledgeTerm");
            const QString counts = terms + QStringLiteral("Count");
            // DISTINCT reduces the result to one line per article, so the output is the id 1
            // alone.
            QTest::newRow(row("reads the published terms"))
                << account << "SELECT DISTINCT articleId FROM PublishedArticleTerm WHERE term = 'tray'" << "1" << "" << "";
            QTest::newRow(row("reads the draft's terms"))
                << account << "SELECT COUNT(*) FROM PublishedArticleTerm WHERE term = 'secret' OR articleId = 2" << "0"
                << "SELECT COUNT(*) FROM KnowledgeTerm WHERE term = 'secret'" << "1";
            QTest::newRow(row("reads the term table")) << account << "SELECT COUNT(*) FROM " + terms << "ERROR" << "" << "";
            QTest::newRow(row("reads how many articles hold a term"))
                // Published articles only: the draft's "jam" weighs nothing.
                << account << "SELECT bodyDocs FROM PublishedTermCount WHERE term = 'jam'" << "1" << "" << "";
            QTest::newRow(row("reads whether a draft's word is counted"))
                << account << "SELECT COUNT(*) FROM PublishedTermCount WHERE term = 'secret'" << "0"
                << "SELECT COUNT(*) FROM KnowledgeTermCount WHERE term = 'secret'" << "1";
            QTest::newRow(row("reads the count table")) << account << "SELECT COUNT(*) FROM " + counts << "ERROR" << "" << "";
            QTest::newRow(row("adds a term"))
                << account << "INSERT INTO PublishedArticleTerm (term, articleId, titleHits, bodyHits, published) "
                              "VALUES ('forged', 1, 1, 1, 1)"
                << "ERROR" << "SELECT COUNT(*) FROM KnowledgeTerm WHERE term = 'forged'" << "0";
            // The value sent differs from the stored one: "jam" is in the text of both articles,
            // so the full count is 2. Reading 2 afterwards shows that the UPDATE had no effect.
            QTest::newRow(row("weighs a term differently"))
                << account << "UPDATE PublishedTermCount SET bodyDocs = 1" << "ERROR"
                << "SELECT bodyDocs FROM KnowledgeTermCount WHERE term = 'jam'" << "2";
        }
        QTest::newRow("console: every article") << "console" << articles << "2" << "" << "";
    }
    // Compares what the client printed, or that the server refused, and then reads the table as
    // administrator. The second step matters for refusals too: it shows that nothing was written.
    void withTheMariadbClient()
    {
        QFETCH(QString, account);
        QFETCH(QString, statement);
        QFETCH(QString, output);
        QFETCH(QString, check);
        QFETCH(QString, checked);
        const ClientRun run = runMariadb(who(account), statement);
        if (output == QLatin1String("ERROR")) {
            QVERIFY2(!run.ok, qPrintable(run.output));
            // A refusal has to carry a server error, such as "ERROR 1142 (42000): ...". A client
            // that could not start leaves the error text empty and fails here instead of passing
            // as a refusal. The multiline option lets the match start on a later line, after a
            // warning for example.
            static const QRegularExpression refusal(QStringLiteral("^ERROR \\d+ "), QRegularExpression::MultilineOption);
            QVERIFY2(run.error.contains(refusal), qPrintable(run.error));
        } else {
            QVERIFY2(run.ok, qPrintable(run.error));
            QCOMPARE(run.output, output);
        }
        if (!check.isEmpty())
            QCOMPARE(adminScalar(check).toString(), checked);
    }

    // The program: who it says the user is, what it lists, what it writes and under which name.
    void withTheProgram_data()
    {
        QTest::addColumn<bool>("perEmployee");
        QTest::addColumn<QString>("environmentUser");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("department");
        QTest::addColumn<QStringList>("openCases");

        // Bob also has a closed case, which must not be in the list.
        QTest::newRow("shared: the desktop session names the user")
            << false << "Bob" << "Bob" << "IT" << QStringList{"b-open"};
        // Carol has no row in Employee, so the program takes the session name as it is, shows a
        // fallback department and lists no cases.
        QTest::newRow("shared: an unknown session name") << false << "carol" << "carol" << "No Department" << QStringList();
        // The session says Bob on purpose: everything expected here belongs to Alice, so a program
        // that trusted the session name would fail.
        QTest::newRow("per employee: the account names the user, not the session")
            << true << "Bob" << "Alice" << "Sales" << QStringList{"a-open"};
    }
    void withTheProgram()
    {
        QFETCH(bool, perEmployee);
        QFETCH(QString, environmentUser);
        QFETCH(QString, userName);
        QFETCH(QString, department);
        QFETCH(QStringList, openCases);
        // The session name and the settings folder have to be set before the dialog is built,
        // because its fields and list are compared right after construction.
        qputenv("USERNAME", environmentUser.toUtf8());
        quillon::setSettingsDirectoryOverride(perEmployee ? aliceSettings : sharedSettings);

        // Built before the dialog, so it also outlives it and can record messages from
        // construction onwards.
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        QCOMPARE(quillon::identity::currentMode(),
                 perEmployee ? quillon::identity::Mode::PerEmployee : quillon::identity::Mode::Shared);
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_UserName"))->text(), userName);
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_DepartMent"))->text(), department);
        QCOMPARE(shownDescriptions(dialog), openCases);

        // Registered under that name, and nobody else's row moved.
        const QString address = child<QLineEdit>(dialog, QStringLiteral("lineEdit_IPAddress"))->text();
        QCOMPARE(adminScalar(QStringLiteral("SELECT ipAddress FROM ChatList WHERE employeeName = ?"), {userName}).toString(),
                 address);
        // For Alice the other one is Bob; for Bob and for carol it is Alice. The name pc-a or pc-b
        // from init() must still be in that row.
        const QString other = userName == QLatin1String("Alice") ? QStringLiteral("Bob") : QStringLiteral("Alice");
        QCOMPARE(adminScalar(QStringLiteral("SELECT computerName FROM ChatList WHERE employeeName = ?"), {other}).toString(),
                 other == QLatin1String("Bob") ? QStringLiteral("pc-b") : QStringLiteral("pc-a"));
        // The contact list shows everyone in both modes.
        QVERIFY(child<QTableView>(dialog, QStringLiteral("tableView_HelpDesk_Contact"))->model()->rowCount() >= 2);

        // Suggestions come through the published articles only, in either mode.
        auto *suggestions = child<QListWidget>(dialog, QStringLiteral("listWidget_Knowledge_Suggestions"));
        child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))->setPlainText(QStringLiteral("printer jams"));
        // The suggestions arrive some time after the text changes, so the count is retried for up
        // to 10 seconds. It must be exactly 1, though the draft's title contains both words as
        // well.
        QTRY_COMPARE_WITH_TIMEOUT(suggestions->count(), 1, 10000);
        QCOMPARE(suggestions->item(0)->text(), QStringLiteral("Printer jams: open tray B"));

        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType")), QStringLiteral("Printer"));
        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueLevel")), QStringLiteral("2"));
        child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))->setPlainText(QStringLiteral("new"));
        child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"))->click();
        // Compares the whole list of messages, so an extra message at start-up or during the
        // request would fail here as well.
        QCOMPARE(recorder.texts(), QStringList{kSent});
        QCOMPARE(adminScalar(QStringLiteral("SELECT employeeName FROM Ticket WHERE issueDescription = 'new'")).toString(),
                 userName);
        QCOMPARE(adminScalar(QStringLiteral("SELECT employeeDepartment FROM Ticket WHERE issueDescription = 'new'")).toString(),
                 department);
        // Appending works because "new" sorts after "a-open" and "b-open". A new case description
        // that sorts earlier would need its place in the expected list changed.
        QCOMPARE(shownDescriptions(dialog), openCases + QStringList{QStringLiteral("new")});
    }

    // A name typed over the program's own is refused by the server, reported, and writes nothing.
    // A name typed over the employee's own does not move the case: the server files it as theirs.
    void perEmployeeProgramSubmitsUnderOwnName()
    {
        quillon::setSettingsDirectoryOverride(aliceSettings);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        // Replaces the name the program filled in, as a user could do by typing, before the
        // request is sent.
        child<QLineEdit>(dialog, QStringLiteral("lineEdit_UserName"))->setText(QStringLiteral("Bob"));
        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType")), QStringLiteral("Printer"));
        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueLevel")), QStringLiteral("2"));
        child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))->setPlainText(QStringLiteral("forged"));
        child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"))->click();
        // The employee gets the ordinary confirmation, since the server accepts the request and
        // corrects the name instead of refusing it.
        QCOMPARE(recorder.texts(), QStringList{kSent});
        QCOMPARE(adminScalar(QStringLiteral("SELECT employeeName FROM Ticket WHERE issueDescription = 'forged'")).toString(),
                 QStringLiteral("Alice"));
    }

    // Gives the engineer and status before and after a change, and the text expected for case 7.
    // An empty text means that the employee is told nothing.
    void noticeTexts_data()
    {
        QTest::addColumn<QString>("engineerBefore");
        QTest::addColumn<QString>("statusBefore");
        QTest::addColumn<QString>("engineerAfter");
        QTest::addColumn<QString>("statusAfter");
        QTest::addColumn<QString>("solution");
        QTest::addColumn<QString>("text");

        QTest::newRow("taken") << "UnOwned" << "Open" << "eng1" << "Open" << "" << "Your case #7 was taken by eng1";
        // An empty engineer counts as nobody, just like "UnOwned", so this is a case taken and not
        // one handed over.
        QTest::newRow("taken, no engineer before") << "" << "Open" << "eng1" << "Open" << ""
                                                   << "Your case #7 was taken by eng1";
        QTest::newRow("handed over") << "eng1" << "Open" << "eng2" << "Open" << ""
                                     << "Your case #7 was handed over to eng2";
        // Only the part before the line break is used, with the spaces around it removed: "  Toner
        // replaced " becomes "Toner replaced".
        QTest::newRow("closed: the solution's first line") << "eng1" << "Open" << "eng1" << "Closed"
                                                           << "  Toner replaced \nand tested"
                                                           << "Your case #7 was closed: Toner replaced";
        // The engineer and the status change between two looks, and only one notice is given:
        // closing wins over taking.
        QTest::newRow("taken and closed at once is told as closed") << "UnOwned" << "Open" << "eng1" << "Closed"
                                                                    << "Done" << "Your case #7 was closed: Done";
        // This row and the two after it are changes that stay silent: a hold, a case returned to
        // nobody and a reopening.
        QTest::newRow("put on hold") << "eng1" << "Open" << "eng1" << "Hold" << "" << "";
        QTest::newRow("given back to nobody") << "eng1" << "Open" << "UnOwned" << "Open" << "" << "";
        QTest::newRow("reopened") << "eng1" << "Closed" << "eng1" << "Open" << "" << "";
    }
    void noticeTexts()
    {
        QFETCH(QString, engineerBefore);
        QFETCH(QString, statusBefore);
        QFETCH(QString, engineerAfter);
        QFETCH(QString, statusAfter);
        QFETCH(QString, solution);
        // Passes the two states directly, so no dialog or timer is involved. The earlier state has
        // an empty solution, as the expected texts use only the later one. QTEST compares the
        // result with the "text" column of the current row.
        QTEST(OwnCaseWatch::notice(7, {engineerBefore, statusBefore, {}}, {engineerAfter, statusAfter, solution}),
              "text");
    }

    // The client's own-cases check in both modes: the employee hears of her case being
    // taken and closed, never of a colleague's, and the open-cases list follows.
    void ownCaseNotices_data()
    {
        QTest::addColumn<bool>("perEmployee");
        QTest::newRow("shared") << false;
        QTest::newRow("per employee") << true;
    }
    // Follows one dialog through three events: a case taken, the same case closed, and a new case
    // already taken when first seen. The steps build on each other, as the banner keeps changing
    // in the same dialog.
    void ownCaseNotices()
    {
        QFETCH(bool, perEmployee);
        qputenv("USERNAME", "Alice");
        quillon::setSettingsDirectoryOverride(perEmployee ? aliceSettings : sharedSettings);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        dialog.resize(862, 707);
        // Found by its object name, which therefore has to stay the same in the program. It must
        // already be running once the dialog is built.
        auto *timer = dialog.findChild<QTimer *>(QStringLiteral("timer_OwnCases"));
        QVERIFY(timer && timer->isActive());
        // Shortens the wait between checks to 50 ms, so that the retried comparisons below succeed
        // within their time limit.
        timer->setInterval(50);
        // Looks the label up on each call, so it also works while there is no label yet. The
        // dialog is never shown here, so isVisible() would be false throughout; isVisibleTo() asks
        // whether the label would be visible if the dialog were. A hidden or missing label reads
        // as empty text.
        const auto banner = [&dialog] {
            auto *label = dialog.findChild<QLabel *>(QStringLiteral("label_AlertBanner"));
            return label && label->isVisibleTo(&dialog) ? label->text() : QString();
        };
        // The ids are read back because the notice contains the case number.
        const qlonglong mine = adminScalar(QStringLiteral("SELECT id FROM Ticket WHERE issueDescription = 'a-open'")).toLongLong();
        const qlonglong bobs = adminScalar(QStringLiteral("SELECT id FROM Ticket WHERE issueDescription = 'b-open'")).toLongLong();
        // Leaves time for several checks at 50 ms. Cases that were already there when the dialog
        // started must not cause a notice.
        QTest::qWait(200);
        QVERIFY(banner().isEmpty());

        // Changes both employees' cases in one statement, so a check that did not filter by
        // employee would have Bob's case to report too.
        QVERIFY(testsupport::adminExec(QStringLiteral("UPDATE Ticket SET itEngineer = 'eng1' WHERE id IN (?, ?)"),
                                       {mine, bobs}));
        QTRY_COMPARE(banner(), QStringLiteral("Your case #%1 was taken by eng1").arg(mine));
        // QUILLON_SCREENSHOT_DIR keeps a picture of the notice for the user guide.
        const QString pictures = qEnvironmentVariable("QUILLON_SCREENSHOT_DIR");
        // Saved in the shared row only, so the second row does not overwrite the file. At a width
        // of 862 the picture starts at x = 262 and takes the right-hand 600 pixels.
        if (!pictures.isEmpty() && !perEmployee)
            QVERIFY(dialog.grab(QRect(dialog.width() - 600, 0, 600, 240)).save(pictures + QStringLiteral("/client-notice.png")));
        auto *model = qobject_cast<QSqlTableModel *>(child<QTableView>(dialog, QStringLiteral("tableView"))->model());
        // Compared without retrying, so the list has to be up to date by the time the banner shows
        // the notice.
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->record(0).value(QStringLiteral("itEngineer")).toString(), QStringLiteral("eng1"));

        // The line break is a real one inside the SQL text. The notice below must stop at it and
        // leave out "Tested".
        QVERIFY(testsupport::adminExec(QStringLiteral("UPDATE Ticket SET issueStatus = 'Closed', "
                                                      "solutionDescription = 'Toner replaced\nTested' WHERE id IN (?, ?)"),
                                       {mine, bobs}));
        QTRY_COMPARE(banner(), QStringLiteral("Your case #%1 was closed: Toner replaced").arg(mine));
        // Her only open case is now closed, so the list has to become empty. This is retried, as
        // the refresh may come after the banner.
        QTRY_VERIFY(shownDescriptions(dialog).isEmpty());

        // A case taken before the check first sees it is still told.
        timer->stop();
        // Inserted while the timer is stopped and with eng2 already set, so no check can have seen
        // the case without an engineer.
        QVERIFY(testsupport::adminExec(QStringLiteral(
            "INSERT INTO Ticket (employeeName, issueStatus, issueDescription, itEngineer, issueCreateTime) "
            "VALUES ('Alice', 'Open', 'a-quick', 'eng2', NOW())")));
        const qlonglong quick = adminScalar(QStringLiteral("SELECT id FROM Ticket WHERE issueDescription = 'a-quick'")).toLongLong();
        // Starts again with the 50 ms interval set earlier.
        timer->start();
        QTRY_COMPARE(banner(), QStringLiteral("Your case #%1 was taken by eng2").arg(quick));
        // Notices belong in the banner; none of the three events may open a message box that
        // interrupts the employee.
        QVERIFY(recorder.boxes.isEmpty());
    }
};

// Supplies main() with the application object that the dialogs need. The moc file is included
// after it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestClientIdentity)
#include "tst_client_identity.moc"
