/*
 * Creates per-employee database accounts on a running test server and proves them by signing in
 * with the settings files this produces. A test adds Employee rows, runs provisionEmployeeAccounts
 * with a request from requestFor, then hands a written file to signInWith, which loads and
 * connects as a program would and reports whom the session belongs to. Tables, server accounts,
 * loaded settings and the default connection are shared between tests: init() clears the first
 * two, signInWith renews the others. Expected names such as qe_alice_1 end in the row id, so they
 * depend on the order in which employees are added.
 */
#include "connection_settings.h"
#include "database_connection.h"
#include "employee_accounts.h"
#include "employee_identity.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillon;

namespace {

// The inner join leaves out a mapping whose employee row is gone, so the size counts accounts that
// still belong to somebody.
QList<QVariantList> mappings()
{
    return testsupport::adminRows(QStringLiteral(
        "SELECT a.accountName, e.employeeName FROM EmployeeAccount a JOIN Employee e ON e.id = a.employeeId "
        "ORDER BY a.employeeId"));
}

// Asks the server itself rather than the EmployeeAccount table, so an account created without a
// mapping, or left behind after one, shows up. The escaped underscore matches a literal one;
// unescaped, LIKE would take it for any single character.
QStringList serverAccounts()
{
    QStringList names;
    for (const QVariantList &row :
         testsupport::adminRows(QStringLiteral("SELECT User FROM mysql.user WHERE User LIKE 'qe\\_%' ORDER BY User")))
        names << row.first().toString();
    return names;
}

// Returns the new row's id, looked up by name, so a name is added once per test. The first
// employee after a table reset is expected to get id 1, the second id 2.
int addEmployee(const QString &name)
{
    testsupport::adminExec(QStringLiteral("INSERT INTO Employee (employeeName) VALUES (?)"), {name});
    return testsupport::adminScalar(QStringLiteral("SELECT id FROM Employee WHERE employeeName = ?"), {name}).toInt();
}

// Signs in the way the client does: the settings file, then the connection.
struct SignIn {
    bool connected = false;
    identity::Mode mode = identity::Mode::Shared;
    // Empty when the sign-in failed, and also when the account connected but belongs to no
    // employee; connected tells the two apart.
    QString employee;
    QStringList boxes;
};

// Only the folder of settingsFile is used: it becomes the settings directory, and
// loadConnectionSettings finds the file there. The directory override and the loaded settings stay
// in place afterwards, until the next call replaces them.
SignIn signInWith(const QString &settingsFile, Program program = Program::Client)
{
    // Has to exist before the connection is tried, so that warnings raised on the way are
    // collected in boxes.
    MessageRecorder recorder;
    setSettingsDirectoryOverride(QFileInfo(settingsFile).absolutePath());
    // Clears what an earlier sign-in loaded. Otherwise values the new file does not set could
    // carry over and let a bad file connect.
    connectionSettings() = {};
    loadConnectionSettings(program);
    SignIn result;
    result.connected = connectDatabase(program);
    result.boxes = recorder.texts();
    result.mode = identity::currentMode();
    if (result.connected)
        result.employee = identity::signedInEmployee(QSqlDatabase::database());
    // Ends the session so that the next call has to authenticate again with its own file. The
    // false argument keeps Qt from reopening the connection just to close it.
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
    return result;
}

// An empty employee asks for accounts for everybody; a name limits the run to that one person. The
// host and port are those of the test server, since they are what the written files will connect
// to.
identity::ProvisionRequest requestFor(const QString &folder, const QString &employee = {})
{
    identity::ProvisionRequest request;
    request.employeeName = employee;
    request.outputDirectory = folder;
    request.clientHost = testsupport::dbEnv().host;
    request.clientPort = QString::number(testsupport::dbEnv().port);
    // An office without TLS says so in the files.
    request.tls.off = true;
    return request;
}

// A file that cannot be opened reads as empty, so callers also parse the bytes or sign in with the
// file to know it was there.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestEmployeeAccounts : public QObject
{
    Q_OBJECT

private slots:
    // Each name maps to exactly one account, whatever characters it holds.
    void accountNaming_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("account");
        QTest::newRow("plain") << 1 << "Alice" << "qe_alice_1";
        // The blank and the apostrophe each turn into an underscore and the letters go to lower
        // case: sean_o_brien, then the id.
        QTest::newRow("blanks and quotes") << 2 << "Sean O'Brien" << "qe_sean_o_brien_2";
        QTest::newRow("accents keep their letter") << 3 << "José Müller" << "qe_jose_muller_3";
        // Nothing is left of the name, so its separator goes too: qe_4, not qe__4. The id alone
        // keeps such accounts apart.
        QTest::newRow("no latin letter at all") << 4 << "王伟" << "qe_4";
        QTest::newRow("empty") << 5 << "" << "qe_5";
        // A whole run of other characters counts as one separator, and a leading run as none: ../
        // disappears, and everything between x and DROP becomes a single underscore.
        QTest::newRow("path and account breakers") << 6 << "../x'@'%; DROP USER root" << "qe_x_drop_user_root_6";
        // The name part is cut to 18 characters: maximilian (10), an underscore (1) and alexand
        // (7).
        QTest::newRow("long name cut, no trailing separator") << 7 << "Maximilian Alexander von Habsburg"
                                                             << "qe_maximilian_alexand_7";
        // The 17 letters a to q and the separator make 18, so the cut would end in an underscore;
        // it is dropped before the id's own separator is added.
        QTest::newRow("cut just before a separator") << 8 << "abcdefghijklmnopq rest" << "qe_abcdefghijklmnopq_8";
        // The largest int has ten digits. With the longest name part the account is 3 + 18 + 1 +
        // 10 = 32 characters long.
        QTest::newRow("digits stay") << 2147483647 << "Agent 007" << "qe_agent_007_2147483647";
    }
    void accountNaming()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        QFETCH(QString, account);
        QCOMPARE(identity::employeeAccountName(id, name), account);
        // Ties the two functions together: a generated name the checker turned down could not be
        // used in account statements.
        QVERIFY(identity::isEmployeeAccountName(account));
    }

    // Only names the rule makes ever reach an account statement.
    void foreignNamesRefused_data()
    {
        // Most rows break one part of the rule: prefix, id, letter case, character set, separators
        // or length. A quote or an @ matters most, as it could end the quoted account name inside
        // a statement and change which account is meant.
        QTest::addColumn<QString>("name");
        QTest::newRow("another account") << "quillon_console";
        QTest::newRow("no id") << "qe_alice";
        QTest::newRow("zero id") << "qe_0";
        QTest::newRow("upper case") << "qe_Alice_1";
        QTest::newRow("quote") << "qe_a'_1";
        QTest::newRow("host part") << "qe_a@b_1";
        // Naming folds runs of separators into one, so a doubled underscore cannot come from it.
        QTest::newRow("double separator") << "qe_a__1";
        // 26 letters where the rule allows 18, and 35 characters in total.
        QTest::newRow("too long") << "qe_abcdefghijklmnopqrstuvwxyz_12345";
        QTest::newRow("empty") << "";
    }
    void foreignNamesRefused()
    {
        QFETCH(QString, name);
        QVERIFY(!identity::isEmployeeAccountName(name));
    }

    void init()
    {
        // Accounts left by an earlier case would survive the table reset.
        QVERIFY(identity::removeEmployeeAccounts(testsupport::adminDb()).ok);
        // Rows go after the accounts, and the ids start over, which names like qe_alice_1 and
        // qe_bob_2 in the tests rely on.
        testsupport::resetTables({QStringLiteral("EmployeeAccount"), QStringLiteral("Employee")});
    }

    // Accounts live in the server, not in the test tables, so both are cleared once more after the
    // last test.
    void cleanupTestCase()
    {
        identity::removeEmployeeAccounts(testsupport::adminDb());
        testsupport::resetTables({QStringLiteral("EmployeeAccount"), QStringLiteral("Employee")});
    }

    // Every employee gets an account whose file signs in as exactly that employee.
    void everyEmployeeSignsInAsThemselves()
    {
        // The names cover a plain one, one with a quote, one without Latin letters and one that
        // would run as SQL if it were pasted into a statement.
        const QStringList names = {QStringLiteral("Alice"), QStringLiteral("Sean O'Brien"), QStringLiteral("王伟"),
                                   QStringLiteral("x'); DROP TABLE Ticket; --")};
        for (const QString &name : names)
            addEmployee(name);
        QTemporaryDir out;
        const identity::ProvisionResult result = identity::provisionEmployeeAccounts(testsupport::adminDb(), requestFor(out.path()));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.accounts.size(), names.size());
        QCOMPARE(mappings().size(), names.size());
        for (const identity::ProvisionedAccount &account : result.accounts) {
            QCOMPARE(account.settingsFile, out.filePath(account.accountName + QStringLiteral("/setting.json")));
            // Qt reports the owner's rights twice when the owner is the current user, as Owner and
            // as User. The exact comparison fails as soon as group or others may read the file.
            QCOMPARE(QFile::permissions(account.settingsFile),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
            // The password is in the file only scrambled.
            QVERIFY(!fileBytes(account.settingsFile).contains(account.password.toUtf8()));
            const SignIn signIn = signInWith(account.settingsFile);
            QVERIFY2(signIn.connected, qPrintable(account.accountName));
            QCOMPARE(signIn.mode, identity::Mode::PerEmployee);
            QCOMPARE(signIn.employee, account.employeeName);
        }
        QStringList made;
        for (const identity::ProvisionedAccount &account : result.accounts)
            made << account.accountName;
        // serverAccounts() is ordered by name, not by id: qe_3 for the third employee comes before
        // qe_alice_1.
        made.sort();
        QCOMPARE(serverAccounts(), made);
    }

    // The shared account still signs in to the shared database.
    void sharedAccountStaysShared()
    {
        QTemporaryDir dir;
        const QString folder = testsupport::writeSettingsFolder(dir.path(), testsupport::Account::Client);
        const SignIn signIn = signInWith(folder + QStringLiteral("/setting.json"));
        QVERIFY(signIn.connected);
        QCOMPARE(signIn.mode, identity::Mode::Shared);
        QVERIFY(signIn.boxes.isEmpty());
    }

    // An employee's file in a staff console opens nothing, with the console's one warning.
    void consoleRefusesAnEmployeeAccount()
    {
        addEmployee(QStringLiteral("Alice"));
        QTemporaryDir out;
        const identity::ProvisionResult made = identity::provisionEmployeeAccounts(testsupport::adminDb(), requestFor(out.path()));
        QVERIFY2(made.ok, qPrintable(made.error));
        const SignIn signIn = signInWith(made.accounts.first().settingsFile, Program::Console);
        QVERIFY(!signIn.connected);
        // A console's sessions are staff sessions: it never falls back to the employees' views.
        QCOMPARE(signIn.mode, identity::Mode::Staff);
        // Exactly one box: a second one would mean the refusal was reported twice. Only the start
        // of the text is compared, so details may follow it.
        QCOMPARE(signIn.boxes.size(), 1);
        QVERIFY(signIn.boxes.first().startsWith(QStringLiteral("Could not connect to database, pls check...")));
    }

    // In an office whose sessions use TLS the files name the CA and the accounts refuse plain sessions.
    void tlsOfficeAccountsRequireTls()
    {
        addEmployee(QStringLiteral("Alice"));
        QTemporaryDir out;
        identity::ProvisionRequest request = requestFor(out.path());
        request.tls = testsupport::tlsSettings();
        // Without this check a test server set up without TLS would let the test go on with plain
        // settings.
        QVERIFY(request.tls.enabled());
        const identity::ProvisionResult made = identity::provisionEmployeeAccounts(testsupport::adminDb(), request);
        QVERIFY2(made.ok, qPrintable(made.error));
        ConnectionSettings written;
        QVERIFY(parseConnectionSettings(fileBytes(made.accounts.first().settingsFile), written));
        QCOMPARE(written.tls.caFile, request.tls.caFile);
        const SignIn signIn = signInWith(made.accounts.first().settingsFile);
        QVERIFY(signIn.connected);
        QCOMPARE(signIn.employee, QStringLiteral("Alice"));
        // SHOW GRANTS may return several rows, so they are joined before the search and the clause
        // is found whichever row holds it.
        QString grants;
        for (const QVariantList &row : testsupport::adminRows(QStringLiteral("SHOW GRANTS FOR 'qe_alice_1'@'%'")))
            grants += row.first().toString() + QLatin1Char('\n');
        QVERIFY2(grants.contains(QLatin1String("REQUIRE SSL")), qPrintable(grants));
    }

    // One employee's rotation changes that password alone; the old file stops working.
    void rotatingOneLeavesTheOthers()
    {
        addEmployee(QStringLiteral("Alice"));
        addEmployee(QStringLiteral("Bob"));
        QTemporaryDir out;
        const identity::ProvisionResult first = identity::provisionEmployeeAccounts(testsupport::adminDb(), requestFor(out.path()));
        QVERIFY2(first.ok, qPrintable(first.error));
        QTemporaryDir keep;
        // The second run writes Alice's new file to the same path, so the old one is copied to a
        // separate folder first. QFile::copy creates no directories, hence the mkpath.
        const QString oldAlice = keep.filePath(QStringLiteral("alice/setting.json"));
        QDir().mkpath(QFileInfo(oldAlice).absolutePath());
        QVERIFY(QFile::copy(first.accounts.at(0).settingsFile, oldAlice));
        const QByteArray bobBefore = fileBytes(first.accounts.at(1).settingsFile);

        const identity::ProvisionResult again =
            identity::provisionEmployeeAccounts(testsupport::adminDb(), requestFor(out.path(), QStringLiteral("Alice")));
        QVERIFY2(again.ok, qPrintable(again.error));
        QCOMPARE(again.accounts.size(), 1);
        QCOMPARE(again.accounts.first().accountName, first.accounts.at(0).accountName);
        QVERIFY(again.accounts.first().password != first.accounts.at(0).password);

        QVERIFY(!signInWith(oldAlice).connected);
        QCOMPARE(signInWith(again.accounts.first().settingsFile).employee, QStringLiteral("Alice"));
        // Unchanged bytes show that Bob's file was not rewritten; the sign-in after it shows that
        // his password on the server still matches.
        QCOMPARE(fileBytes(first.accounts.at(1).settingsFile), bobBefore);
        QCOMPARE(signInWith(first.accounts.at(1).settingsFile).employee, QStringLiteral("Bob"));
    }

    // A renamed employee keeps their account; a removed one loses it on the next full run.
    void renamesKeepAndRemovalsDrop()
    {
        const int alice = addEmployee(QStringLiteral("Alice"));
        const int bob = addEmployee(QStringLiteral("Bob"));
        QTemporaryDir out;
        const identity::ProvisionResult first = identity::provisionEmployeeAccounts(testsupport::adminDb(), requestFor(out.path()));
        QVERIFY2(first.ok, qPrintable(first.error));
        QVERIFY(testsupport::adminExec(QStringLiteral("UPDATE Employee SET employeeName = 'Alice Smith' WHERE id = ?"), {alice}));
        QVERIFY(testsupport::adminExec(QStringLiteral("DELETE FROM Employee WHERE id = ?"), {bob}));
        // The account is tied to the employee's id, so the same file and password now give the new
        // name.
        QCOMPARE(signInWith(first.accounts.at(0).settingsFile).employee, QStringLiteral("Alice Smith"));
        // Until the next run the removed employee's account still signs in, but is nobody.
        const SignIn orphan = signInWith(first.accounts.at(1).settingsFile);
        QVERIFY(orphan.connected);
        QCOMPARE(orphan.employee, QString());

        const identity::ProvisionResult second = identity::provisionEmployeeAccounts(testsupport::adminDb(), requestFor(out.path()));
        QVERIFY2(second.ok, qPrintable(second.error));
        QCOMPARE(second.removedAccounts, QStringList{QStringLiteral("qe_bob_2")});
        QCOMPARE(second.accounts.size(), 1);
        // The stored name is kept, not worked out again: the rule applied to Alice Smith would
        // give qe_alice_smith_1 and leave her present file useless.
        QCOMPARE(second.accounts.first().accountName, QStringLiteral("qe_alice_1"));
        QCOMPARE(serverAccounts(), QStringList{QStringLiteral("qe_alice_1")});
        QVERIFY(!signInWith(first.accounts.at(1).settingsFile).connected);
    }

    void failuresChangeNothing_data()
    {
        // An empty mapping means that no EmployeeAccount row is inserted by hand, and error is a
        // part of the expected message.
        QTest::addColumn<QString>("employee");
        QTest::addColumn<QString>("mapping");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown employee") << "Nobody" << "" << "no employee named 'Nobody'";
        QTest::newRow("hand-made mapping outside the rule")
            << "Alice" << "root'@'%" << "does not follow the naming rule";
    }
    void failuresChangeNothing()
    {
        QFETCH(QString, employee);
        QFETCH(QString, mapping);
        QFETCH(QString, error);
        // Alice is there in both rows, so a run that ignored the unknown name and went on would
        // leave an account or a file behind.
        const int alice = addEmployee(QStringLiteral("Alice"));
        if (!mapping.isEmpty())
            QVERIFY(testsupport::adminExec(QStringLiteral("INSERT INTO EmployeeAccount VALUES (?, ?)"), {mapping, alice}));
        QTemporaryDir out;
        const identity::ProvisionResult result =
            identity::provisionEmployeeAccounts(testsupport::adminDb(), requestFor(out.path(), employee));
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        QVERIFY(result.accounts.isEmpty());
        // Neither server accounts nor files may exist: the request has to be turned down before
        // the first of them is made.
        QVERIFY(serverAccounts().isEmpty());
        QVERIFY(QDir(out.path()).isEmpty());
        // The next init() removes accounts before it resets the tables, so the hand-made mapping
        // would still be there at that point.
        testsupport::resetTables({QStringLiteral("EmployeeAccount")});
    }

    // The command line prints a password only when asked to.
    void toolPrintsPasswordsOnlyWhenAsked_data()
    {
        QTest::addColumn<QStringList>("extra");
        // Account and file make two fields; the password is the third.
        QTest::addColumn<int>("columns");
        QTest::newRow("default") << QStringList() << 2;
        QTest::newRow("asked") << QStringList{QStringLiteral("--show-passwords")} << 3;
    }
    void toolPrintsPasswordsOnlyWhenAsked()
    {
        QFETCH(QStringList, extra);
        QFETCH(int, columns);
        addEmployee(QStringLiteral("Alice"));
        QTemporaryDir out;
        const testsupport::DbEnv &env = testsupport::dbEnv();
        QProcess tool;
        tool.start(QStringLiteral(QUILLON_ADMIN_TOOL),
                   QStringList{QStringLiteral("employee-accounts"), QStringLiteral("--host"), env.host,
                               QStringLiteral("--port"), QString::number(env.port), QStringLiteral("--user"),
                               env.adminUser, QStringLiteral("--out"), out.path(), QStringLiteral("--no-tls")}
                       + extra);
        // The administrator's password goes in through standard input, as one line, and not on the
        // command line, where other processes could see it. Closing the channel tells the tool
        // that no more input follows.
        tool.write(env.adminPassword.toUtf8() + '\n');
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        // One employee gives one line, so splitting the trimmed output at tabs yields exactly its
        // fields.
        const QStringList fields =
            QString::fromUtf8(tool.readAllStandardOutput()).trimmed().split(QLatin1Char('\t'));
        QCOMPARE(fields.size(), columns);
        QCOMPARE(fields.at(0), QStringLiteral("qe_alice_1"));
        const QString file = out.filePath(QStringLiteral("qe_alice_1/setting.json"));
        QCOMPARE(fields.at(1), file);
        ConnectionSettings written;
        QVERIFY(parseConnectionSettings(fileBytes(file), written));
        // parseConnectionSettings gives back the plain password, so the printed one can be
        // compared with what the file holds.
        if (columns == 3)
            QCOMPARE(fields.at(2), written.password);
        QCOMPARE(written.userName, QStringLiteral("qe_alice_1"));
        QCOMPARE(written.portText, QString::number(env.port));
        QCOMPARE(signInWith(file).employee, QStringLiteral("Alice"));
    }
};

QTEST_MAIN(TestEmployeeAccounts)
#include "tst_employee_accounts.moc"
