/*
 * Drives the login, engineer and manager windows through their widgets and checks what reaches the
 * database when the input is awkward, too long, or the server is away. Small helpers find widgets,
 * click, type and pick; a second, administrative connection prepares rows and reads results
 * independently of the window under test. Many tests take a snapshot, perform one step and compare
 * with a new snapshot, so a write to an unexpected table shows up as well. Before a test or data
 * row the settings folder, the connection, the tables and the accounts ann and bob are set up
 * again, because tests overwrite them.
 */
#include "case_test_fixture.h"
#include "chat_endpoint.h"
#include "connection_settings.h"
#include "database_connection.h"
#include "engineerwindow.h"
#include "hostile_text.h"
#include "mainwidget.h"
#include "managerwindow.h"
#include "message_recorder.h"
#include "staff_password.h"
#include "test_database.h"

#include <algorithm>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUdpSocket>
#include <QtTest>

using testsupport::Account;
using testsupport::adminExec;
using testsupport::adminRows;
using testsupport::adminScalar;

namespace {

// The desktop's name, placed in USERNAME. Chat registration is expected under this name, not under
// the account that signs in.
const QString kUser = QStringLiteral("reliability.console");
const QString kNoServer = QStringLiteral("Could not connect to database, pls check...");
// One wording covers both an unknown name and a wrong password; the sign-in test expects it in
// either case.
const QString kLoginFailure =
    QStringLiteral("Sorry, Your username or password error, Pls double check and try again!");
// A fixed creation time keeps the inserted cases independent of the clock.
const QString kCreated = QStringLiteral("2022-05-01 10:00:00");

// No single step may block for long, whatever the server does.
constexpr qint64 kStepLimitMs = 10000;

// Never returns null: a wrong name or type ends the whole test program through qFatal(), so
// callers can use the result directly. The search covers nested children, not only direct ones.
template <typename T>
T *child(QObject *window, const QString &name)
{
    T *found = window->findChild<T *>(name);
    if (!found)
        qFatal("missing object %s", qPrintable(name));
    return found;
}

// QPushButton::click() does nothing on a disabled button, just as for a user. The wait that
// follows lets callers check message boxes and tables on the very next line.
void click(QObject *window, const char *button)
{
    child<QPushButton>(window, QLatin1String(button))->click();
    casetest::waitForCaseActions(window);
}
// Fires the menu action without the wait that click() has.
void trigger(QObject *window, const char *action) { child<QAction>(window, QLatin1String(action))->trigger(); }
// Replaces the whole content and does not append, so a field can be filled again without clearing
// it. No key events are produced.
void type(QObject *window, const char *edit, const QString &text)
{
    child<QLineEdit>(window, QLatin1String(edit))->setText(text);
}

// What a user's pick does: select the entry (matched exactly), then the box reports the pick.
bool pick(QObject *window, const char *box, const QString &text)
{
    // Changing the index from code does not emit activated(), which Qt reserves for user choices,
    // so the signal is emitted by hand for the forms that listen to it.
    auto *combo = child<QComboBox>(window, QLatin1String(box));
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An entry that is not listed is reported to the caller and changes nothing; callers wrap the
    // call in QVERIFY, so a box that was not refreshed fails the test.
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    return true;
}

// The system picks the port because 0 is requested; the probe's destructor releases it again
// before a console binds it.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Whether the server can hold `name` as an account's: at most 80 characters, none beyond the
// Basic Multilingual Plane. Other names are refused (refusedAccountName below checks how).
bool accountNameFits(const QString &name)
{
    // size() counts UTF-16 units, not characters. Forty characters outside the basic plane give 80
    // units and pass here, but the surrogate check below rejects them; for names that pass both
    // checks, units and characters are the same number.
    if (name.size() > 80)
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c.isSurrogate(); });
}

// Only a fragment of the server's message, so checks use contains() or put the fixed prefix in
// front of it.
const QString kNotAName = QStringLiteral("not a name a staff account can have");

// A name the server cannot hold is refused in words, and nothing is made of it.
void refusedAccountName(const QString &name)
{
    // Taken before the call, so the last check can show that the refused routine left no partial
    // row behind.
    const hostiletext::Snapshot before = hostiletext::snapshot();
    QString error;
    QVERIFY(!adminExec(QStringLiteral("CALL CreateStaffAccount(?, 'pw', 'Engineer', 1, 0)"), {name}, &error));
    QVERIFY2(error.contains(kNotAName), qPrintable(error));
    // The server keeps its own accounts here, separate from the staff table, so both places have
    // to be checked for leftovers.
    QCOMPARE(adminScalar(QStringLiteral("SELECT COUNT(*) FROM mysql.global_priv WHERE User = ?"), {name}).toInt(), 0);
    QVERIFY(hostiletext::changes(before, hostiletext::snapshot()).isEmpty());
}

// A failed QVERIFY in a helper marks the test as failed but returns only from the helper, so the
// calling test goes on to its next line.
void addAccount(const QString &name, const QString &password, const QString &role = QStringLiteral("Engineer"))
{
    // Server accounts outlive a reset of the staff table, so one left by an earlier row is dropped
    // before the create. The drop is expected to succeed even when there is no such account.
    QVERIFY(adminExec(QStringLiteral("CALL DropStaffAccount(?)"), {name}));
    QVERIFY(adminExec(QStringLiteral("CALL CreateStaffAccount(?, ?, ?, 1, 0)"), {name, password, role}));
}

// A case as the client submits it; `text` stands for the employee's name, department and description.
qlonglong addCase(const QString &engineer, const QString &status = QStringLiteral("Open"),
                  const QString &text = QStringLiteral("emp1"))
{
    // The text is bound three times, for name, department and description, so one payload covers
    // three columns. Issue type and level are fixed.
    adminExec(QStringLiteral("INSERT INTO Ticket (employeeName, employeeDepartment, issueType, issueLevel, "
                             "issueDescription, issueCreateTime, issueStatus, itEngineer) "
                             "VALUES (?, ?, 'Printer', '2', ?, ?, ?, ?)"),
              {text, text, text, kCreated, status, engineer});
    // The highest id is the new case only as long as ids increase and nobody else inserts at the
    // same moment.
    return adminScalar(QStringLiteral("SELECT MAX(id) FROM Ticket")).toLongLong();
}

// Reads the ids from column 0 in display order, so comparing with a list also checks the order. A
// view that has no model yet counts as an empty list.
QList<qlonglong> listedIds(QObject *window, const char *view)
{
    QList<qlonglong> ids;
    QAbstractItemModel *model = child<QTableView>(window, QLatin1String(view))->model();
    for (int row = 0; model && row < model->rowCount(); ++row)
        ids << model->index(row, 0).data().toLongLong();
    return ids;
}

// Opens a case on the details page the way a double-click on its list row does.
bool openCase(QObject *window, const char *view, qlonglong id)
{
    // Looks the case up by id instead of by row number, so the helper does not depend on how a
    // list is sorted. The result is false when the case is not listed.
    auto *table = child<QTableView>(window, QLatin1String(view));
    QAbstractItemModel *model = table->model();
    for (int row = 0; model && row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toLongLong() == id) {
            // Returns straight after the signal, so the model is not walked any further once the
            // window's handler has run and possibly changed it.
            emit table->doubleClicked(model->index(row, 0));
            return true;
        }
    }
    return false;
}

// engineer, status, solution, remark of one case.
QVariantList storedCase(qlonglong id)
{
    // Callers use positions in the result: 0 is the engineer, 1 the status, 2 the solution and 3
    // the remark, so the column order must not change. An unknown id gives an empty list.
    const auto rows = adminRows(QStringLiteral("SELECT itEngineer, issueStatus, solutionDescription, "
                                               "remarkInformation FROM Ticket WHERE id = ?"),
                                {id});
    return rows.isEmpty() ? QVariantList() : rows.first();
}

// The one table a step may touch, and the rows it removed and added there.
void verifyOnlyChange(const hostiletext::Snapshot &before, const QString &table,
                      const QList<QVariantList> &removed, const QList<QVariantList> &added)
{
    const hostiletext::Changes changes = hostiletext::changes(before, hostiletext::snapshot());
    // Comparing the list of changed tables with exactly one name fails both when another table
    // changed and when this one did not. An updated row counts as one removed row and one added
    // row.
    QCOMPARE(changes.keys(), QStringList{table});
    QCOMPARE(changes.value(table).removed, removed);
    QCOMPARE(changes.value(table).added, added);
}

void verifyNoChange(const hostiletext::Snapshot &before)
{
    const hostiletext::Changes changes = hostiletext::changes(before, hostiletext::snapshot());
    // On failure the message names the changed tables, joined with commas.
    QVERIFY2(changes.isEmpty(), qPrintable(changes.keys().join(QLatin1Char(','))));
}

// The server is started again however the test ends, so later tests still have it.
struct ServerRestarter {
    // True only between a successful stop and the next start, which is the span in which the
    // destructor has work to do.
    bool stopped = false;
    // The assignment is the return value as well: a failed stop leaves the flag false, and the
    // destructor then does nothing.
    bool stop() { return stopped = testsupport::stopServer(); }
    bool start()
    {
        // Cleared before the attempt, so a start that fails here is reported to the caller and not
        // repeated by the destructor.
        stopped = false;
        return testsupport::startServer();
    }
    // A failed check returns early from the test function, and this destructor is what still runs
    // then.
    ~ServerRestarter()
    {
        if (stopped)
            testsupport::startServer();
    }
};

} // namespace

// Shares one temporary directory for the whole run. The settings inside it are rewritten by
// init(), so a test may save unusable settings without affecting the next one.
class TestConsoleReliability : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString settingsFolder;

    // A settings folder whose setting.json names a port nobody listens on.
    QString closedPortFolder()
    {
        // Listening on an unspecified port makes the system assign a free TCP port. Its number is
        // kept and the listener closed, so a later connection attempt finds nobody there.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return {};
        const quint16 port = probe.serverPort();
        probe.close();
        // The complete folder is written first, then setting.json is replaced with the same host,
        // user, password and TLS settings and only another port. The port is therefore the one
        // reason the connection fails.
        const QString folder = testsupport::writeSettingsFolder(dir.filePath(QStringLiteral("closed")), Account::Console);
        const testsupport::DbEnv &env = testsupport::dbEnv();
        QFile file(folder + QStringLiteral("/setting.json"));
        // An empty result stands for failure here and above; the caller checks for it before it
        // builds a window.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(quillon::serializeConnectionSettings(env.host, env.consolePassword, QString::number(port),
                                                        env.consoleUser, testsupport::tlsSettings()));
        // The file object is destroyed on return, which flushes and closes it before the caller
        // can start a window that reads it.
        return folder;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Set before a window exists, as the chat registration reads back under this name.
        qputenv("USERNAME", kUser.toUtf8());
        // A free port keeps the chat binding from clashing with something else that runs on the
        // machine.
        quillon::chat::setChatPortOverride(freeUdpPort());
    }
    void cleanupTestCase() { quillon::chat::setChatPortOverride(0); }

    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QMetaObject::connectSlotsByName")));
        // Repeated for each data row because tests save other connection settings through the
        // login window's settings page.
        settingsFolder = testsupport::writeSettingsFolder(dir.path(), Account::Console);
        testsupport::useAccount(Account::Console);
        // Connects anew each time; the restart and closed-port tests leave the shared connection
        // in a state that later tests should not inherit.
        QVERIFY(quillon::connectDatabase(quillon::Program::Console));
        // The status and level tables keep their seeded words.
        testsupport::resetTables({"Ticket", "HelpDesk_Team", "Employee", "Department", "Title", "Level", "issueType",
                                  "ChatList", "News", "Training"});
        // The Decoy rows would be hit by an update or delete that matches too much, and they give
        // the employee form's boxes an entry to start with. The table name goes in through arg()
        // because SQL placeholders cannot stand for identifiers; the names are literals from this
        // list.
        for (const char *table : {"Department", "Title", "Level", "issueType"})
            QVERIFY(adminExec(QStringLiteral("INSERT INTO `%1` VALUES ('Decoy')").arg(QLatin1String(table))));
        // One employee that no form touches. Queries on the employee table leave it out by name,
        // while snapshots would show a change to it.
        QVERIFY(adminExec(QStringLiteral("INSERT INTO Employee (employeeName, workNumber, employeeDepartment, "
                                         "employeeLevel, employeeTitle) VALUES ('emp1', 'W1', 'Decoy', 'Decoy', "
                                         "'Decoy')")));
        // Real accounts with known passwords, so the sign-in test can pair a payload with a name
        // or password that is valid elsewhere.
        addAccount(QStringLiteral("ann"), QStringLiteral("annpw"));
        addAccount(QStringLiteral("bob"), QStringLiteral("bobpw"));
    }

    // Typed user names and passwords never widen the account lookup; an account whose name
    // and password are the payload signs in as exactly that account. Nothing is written.
    void signInWithPayloads_data() { hostiletext::addPayloadRows(); }
    void signInWithPayloads()
    {
        QFETCH(QString, payload);
        MessageRecorder rec;
        // A name that cannot exist on the server takes a shorter path: creating it is refused, and
        // signing in with it gives the ordinary login failure.
        if (!accountNameFits(payload)) {
            refusedAccountName(payload);
            mainWidget login;
            QVERIFY(login.connected);
            // Taken after the login window is built, so only what the sign-in attempt writes would
            // count.
            const hostiletext::Snapshot before = hostiletext::snapshot();
            type(&login, "usernameEdit", payload);
            type(&login, "passwordEdit", QStringLiteral("pw"));
            click(&login, "loginOKButton");
            QCOMPARE(rec.texts(), QStringList{kLoginFailure});
            verifyNoChange(before);
            QVERIFY(!login.engineerWindow.isVisible());
            return;
        }
        addAccount(payload, payload);
        mainWidget login;
        QVERIFY(login.connected);
        const hostiletext::Snapshot before = hostiletext::snapshot();

        // Three near misses: the payload name with ann's password, ann with the payload as
        // password, and the right name with a wrong password. For the payload x the last pair is x
        // and xx.
        const QList<QPair<QString, QString>> refused = {
            {payload, QStringLiteral("annpw")}, {QStringLiteral("ann"), payload}, {payload, payload + payload}};
        for (const auto &[user, password] : refused) {
            // Cleared for each pair, so the comparison below also proves that an attempt reports
            // exactly once.
            rec.clear();
            type(&login, "usernameEdit", user);
            type(&login, "passwordEdit", password);
            click(&login, "loginOKButton");
            QCOMPARE(rec.texts(), QStringList{kLoginFailure});
            QCOMPARE(rec.lastTitle(), QStringLiteral("Login Failure"));
        }
        verifyNoChange(before);
        QVERIFY(!login.engineerWindow.isVisible());

        rec.clear();
        // Only the password is typed again: the last pair left the payload in the name field, and
        // a failed sign-in is expected to keep it there.
        type(&login, "passwordEdit", payload);
        click(&login, "loginOKButton");
        // Success is silent, so even an information box would fail here.
        QVERIFY(rec.boxes.isEmpty());
        QVERIFY(login.engineerWindow.isVisible());
        // The window must carry the name unchanged, since later case work stores it as the
        // engineer.
        QCOMPARE(login.engineerWindow.loginUserName, payload);
        // Signing in registers this desktop for chat and changes nothing else.
        const hostiletext::Changes changes = hostiletext::changes(before, hostiletext::snapshot());
        QCOMPARE(changes.keys(), QStringList{QStringLiteral("ChatList")});
        // Position 1 of the added ChatList row holds the name, which is the desktop's and not the
        // payload account's.
        QCOMPARE(changes.value(QStringLiteral("ChatList")).added.first().at(1).toString(), kUser);
        login.engineerWindow.hide();
    }

    // The configuration page: the restarted program reads back exactly what was typed.
    void settingsPageKeepsPayloadExactly_data() { hostiletext::addPayloadRows(); }
    void settingsPageKeepsPayloadExactly()
    {
        QFETCH(QString, payload);
        MessageRecorder rec;
        mainWidget login;
        click(&login, "pushButton_MainWidget_Settings");
        type(&login, "lineEdit_Settings_IP", QStringLiteral("127.0.0.1"));
        // The port field gets the payload too, because the setting is kept as text and must
        // survive a round trip even when it is not a number.
        type(&login, "lineEdit_Settings_Port", payload);
        type(&login, "lineEdit_Settings_LoginName", payload);
        type(&login, "lineEdit_Settings_Password", payload);
        click(&login, "pushButton_Save_Settings");
        QCOMPARE(rec.lastTitle(), QStringLiteral("Success"));
        // The recorder notes the program start that follows a save, so the test can count it:
        // exactly one.
        QCOMPARE(rec.startedPrograms.size(), 1);

        // Empties the settings in memory first, so the values compared below can only come from
        // the saved file.
        quillon::connectionSettings() = {};
        quillon::loadConnectionSettings(quillon::Program::Console);
        const quillon::ConnectionSettings &loaded = quillon::connectionSettings();
        QCOMPARE(loaded.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(loaded.portText, payload);
        QCOMPARE(loaded.userName, payload);
        QCOMPARE(loaded.password, payload);
    }

    // Lookup, employee and account forms: each add stores the payload exactly and adds one row;
    // each update touches that row only; each delete removes it and leaves the look-alikes.
    void maintenanceFormsWithPayloads_data() { hostiletext::addPayloadRows(); }
    void maintenanceFormsWithPayloads()
    {
        QFETCH(QString, payload);
        MessageRecorder rec;
        ManagerWindow window;
        // Set before initAfterLogin(), the same order the other tests use for a window built
        // without the login page.
        window.loginUserName = QStringLiteral("max");
        window.initAfterLogin();
        // Taken after sign-in, so the chat registration belongs to the baseline. The final check
        // compares with this snapshot again, after everything the test added has been deleted.
        const hostiletext::Snapshot start = hostiletext::snapshot();

        // Object names for one lookup table: the field and button that add an entry, and the box
        // and button that delete one. The table name is used for the snapshot check.
        struct Lookup {
            const char *table, *edit, *add, *box, *remove;
        };
        // The uneven underscores are part of the form's object names; a corrected spelling here
        // would stop the program in child().
        const Lookup lookups[] = {
            {"Department", "lineEdit_Maintain_Others_Add_Department", "pushButton_Maintain_Others_Add_Department",
             "comboBox_Maintain_Others_Delete_Department", "pushButton_Maintain_Others_Delete_Department"},
            {"Title", "lineEdit_Maintain_Others_Add_Title", "pushButton_Maintain_Others_Add_Title",
             "comboBox_Maintain_Others_Delete_Title", "pushButton_Maintain_Others_Delete_Title"},
            {"Level", "lineEdit_Maintain_Others_Add_Level", "pushButton__Maintain_Others_Add_Level",
             "comboBox_Maintain_Others_Delete_Level", "pushButton__Maintain_Others_Delete_Level"},
            {"issueType", "lineEdit_Maintain_Others_Add_CaseType", "pushButton__Maintain_Others_Add_CaseType",
             "comboBox_Maintain_Others_Delete_CaseType", "pushButton__Maintain_Others_Delete_CaseType"},
        };
        trigger(&window, "actionMaintain_Department_Level_Title");
        for (const Lookup &lookup : lookups) {
            const hostiletext::Snapshot before = hostiletext::snapshot();
            type(&window, lookup.edit, payload);
            click(&window, lookup.add);
            QVERIFY2(rec.lastText().endsWith(payload + QStringLiteral(" !")), qPrintable(rec.lastText()));
            // The added row is the payload as its single column, and nothing may have been
            // removed.
            verifyOnlyChange(before, QLatin1String(lookup.table), {}, {{payload}});
        }

        // Employee: added with the add form's current lookup entries, then updated to the payload ones.
        hostiletext::Snapshot before = hostiletext::snapshot();
        // Builds the expected row in the column order of the query below: name, work number,
        // department, level, title. The last three are read from the boxes, as the test does not
        // choose them.
        QVariantList added = {payload, payload};
        for (const char *box : {"comboBox_Maintain_Employee_Add_Department", "comboBox_Maintain_Employee_Add_Level",
                                "comboBox_Maintain_Employee_Add_Title"})
            added << child<QComboBox>(&window, QLatin1String(box))->currentText();
        type(&window, "lineEdit_Maintain_Employee_Add_EmplyeeName", payload);
        type(&window, "lineEdit_Maintain_Employee_Add_WorkNumber", payload);
        click(&window, "pushButton_Maintain_Empoyee_Add_User");
        QCOMPARE(rec.lastText(), QStringLiteral("Sucess to create new employee account ") + payload + QStringLiteral(" !"));
        // Leaves out the prepared emp1, so the result should hold the new employee alone.
        const QString employeeColumns =
            QStringLiteral("SELECT employeeName, workNumber, employeeDepartment, employeeLevel, employeeTitle "
                           "FROM Employee WHERE employeeName <> 'emp1'");
        QCOMPARE(adminRows(employeeColumns), QList<QVariantList>{added});
        // Compares table names only; the row itself was checked just above.
        QCOMPARE(hostiletext::changes(before, hostiletext::snapshot()).keys(), QStringList{QStringLiteral("Employee")});

        before = hostiletext::snapshot();
        // The page is not reopened after the add, so this pick also shows that the new name
        // reached the box at once. Picking it has to load the stored work number into the field.
        QVERIFY(pick(&window, "comboBox_Maintain_Employee_Update_UserName", payload));
        QCOMPARE(child<QLineEdit>(&window, QStringLiteral("lineEdit_Maintain_Employee_Update_WorkNumber"))->text(), payload);
        // These entries exist because the lookup loop above added the payload to all three tables.
        for (const char *box : {"comboBox_Maintain_Employee_Update_Department", "comboBox_Maintain_Employee_Update_Level",
                                "comboBox_Maintain_Employee_Update_Title"})
            QVERIFY2(pick(&window, box, payload), box);
        click(&window, "pushButton_Maintain_Empoyee_Update");
        QCOMPARE(rec.lastText(), QStringLiteral("This account was updated successful!"));
        // All five columns now hold the payload: name and work number from the add, the other
        // three from the update.
        QCOMPARE(adminRows(employeeColumns), (QList<QVariantList>{{payload, payload, payload, payload, payload}}));
        const hostiletext::Changes updated = hostiletext::changes(before, hostiletext::snapshot());
        QCOMPARE(updated.keys(), QStringList{QStringLiteral("Employee")});
        // One removed row means the update touched a single employee, so emp1 was not caught by
        // the condition.
        QCOMPARE(updated.value(QStringLiteral("Employee")).removed.size(), 1);

        // A second page reads the same employee back, which shows that the lookup by name also
        // works there.
        QVERIFY(pick(&window, "comboBox_Maintain_Employee_Checkout_UserName", payload));
        QCOMPARE(child<QLineEdit>(&window, QStringLiteral("lineEdit_Maintain_Employee_Checkout_Department"))->text(),
                 payload);
        QVERIFY(pick(&window, "comboBox_Maintain_Employee_Delete_UserName", payload));
        click(&window, "pushButton_Maintain_Employee_Delete");
        QCOMPARE(rec.lastText(), QStringLiteral("This account was deleted successful!"));
        QVERIFY(adminRows(employeeColumns).isEmpty());

        // Staff account: the payload as name and password.
        QVERIFY(adminExec(QStringLiteral("CALL DropStaffAccount(?)"), {payload}));
        trigger(&window, "actionMaintain_Employees");
        // Taken after the drop and after the page is open, so only the add itself is measured.
        before = hostiletext::snapshot();
        type(&window, "lineEdit_Add_UserName", payload);
        type(&window, "lineEdit_Add_Password", payload);
        click(&window, "pushButton_Add_User");
        // From here the test splits: a name the server refuses must leave no trace, any other name
        // goes through add, update, check and delete.
        if (!accountNameFits(payload)) {
            // The server's refusal, in its words; nothing made.
            QCOMPARE(rec.lastTitle(), QStringLiteral("Error"));
            QVERIFY2(rec.lastText().contains(kNotAName), qPrintable(rec.lastText()));
            verifyNoChange(before);
            QCOMPARE(adminScalar(QStringLiteral("SELECT COUNT(*) FROM mysql.global_priv WHERE User = ?"), {payload}).toInt(), 0);
            // This error box was expected. It is taken out because the loop at the end accepts
            // only information boxes and those titled "Remind".
            rec.boxes.removeLast();
        } else {
            QCOMPARE(rec.lastText(), QStringLiteral("Sucess to create new user account ") + payload + QStringLiteral(" !"));
            QCOMPARE(hostiletext::changes(before, hostiletext::snapshot()).keys(), QStringList{QStringLiteral("HelpDesk_Team")});
            // Excludes the two prepared accounts, so the one remaining row is the payload's.
            const QString accountColumns = QStringLiteral(
                "SELECT userName, roleTitle, isActive, password FROM HelpDesk_Team WHERE userName NOT IN ('ann', 'bob')");
            auto accounts = adminRows(accountColumns);
            QCOMPARE(accounts.size(), 1);
            // The form's untouched defaults are part of the check: role Engineer and an active
            // flag of 0.
            QCOMPARE(accounts.first().mid(0, 3), (QVariantList{payload, "Engineer", 0}));
            // The password went to the server alone.
            QCOMPARE(accounts.first().at(3).toString(), QString());
            // The staff row alone is not enough to sign in; the server itself must hold exactly
            // one account of this name.
            QCOMPARE(adminScalar(QStringLiteral("SELECT COUNT(*) FROM mysql.global_priv WHERE User = ?"), {payload}).toInt(), 1);

            before = hostiletext::snapshot();
            QVERIFY(pick(&window, "comboBox_Update_UserName", payload));
            // On a box that is not editable, setCurrentText() selects the entry with that text.
            // The click below stores the new role.
            child<QComboBox>(&window, QStringLiteral("comboBox_Update_LoginTitle"))->setCurrentText(QStringLiteral("Manager"));
            click(&window, "pushButton_Update");
            QCOMPARE(rec.lastText(), QStringLiteral("This account was updated successful!"));
            accounts = adminRows(accountColumns);
            QCOMPARE(accounts.size(), 1);
            QCOMPARE(accounts.first().mid(0, 2), (QVariantList{payload, "Manager"}));
            // A single removed row shows that the update did not reach ann or bob.
            QCOMPARE(hostiletext::changes(before, hostiletext::snapshot()).value(QStringLiteral("HelpDesk_Team")).removed.size(), 1);
            QVERIFY(pick(&window, "comboBox_Check_UserName", payload));
            click(&window, "pushButton_Check");
            // Reads the role through the check page, so the value comes from the stored account
            // and not from the update form.
            QCOMPARE(child<QLineEdit>(&window, QStringLiteral("lineEdit_Check_LoginTitle"))->text(), QStringLiteral("Manager"));

            QVERIFY(pick(&window, "comboBox_Delete_UserName", payload));
            click(&window, "pushButton_Delete");
            QCOMPARE(rec.lastText(), QStringLiteral("This account was deleted successful!"));
        }

        // The lookup entries go last, one row each.
        trigger(&window, "actionMaintain_Department_Level_Title");
        // Runs after the employee that used these entries has been deleted. A snapshot per table
        // limits the comparison to one deletion, and the Decoy row has to survive it.
        for (const Lookup &lookup : lookups) {
            before = hostiletext::snapshot();
            QVERIFY2(pick(&window, lookup.box, payload), lookup.box);
            click(&window, lookup.remove);
            verifyOnlyChange(before, QLatin1String(lookup.table), {{payload}}, {});
        }
        // Every change undone: the look-alike rows are all still there.
        verifyNoChange(start);
        // Looks back over the boxes of the whole run, so an error in the middle fails even if
        // later steps worked. The failing box's title and text go into the message.
        for (const MessageRecorder::Box &box : rec.boxes)
            QVERIFY2(box.kind == quillon::BoxKind::Information || box.title == QLatin1String("Remind"),
                     qPrintable(box.title + QStringLiteral(": ") + box.text));
    }

    // Text one character past its column is refused with the form's own failure words;
    // nothing is stored cut short.
    void overlongTextIsRefusedWhole_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("otherEdit"); // filled with a valid value
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("failure");
        const QString lookups = QStringLiteral("actionMaintain_Department_Level_Title");
        const QString accounts = QStringLiteral("actionMaintain_Employees");
        // An empty second field name means the form needs only one value. The rows for work number
        // and account name fill a second field, so the refusal cannot come from an empty one.
        QTest::newRow("department") << lookups << "lineEdit_Maintain_Others_Add_Department" << QString()
                                    << "pushButton_Maintain_Others_Add_Department"
                                    << "Failure to create new department, pls check database server!";
        QTest::newRow("title") << lookups << "lineEdit_Maintain_Others_Add_Title" << QString()
                               << "pushButton_Maintain_Others_Add_Title"
                               << "Failure to create new title, pls check database server!";
        QTest::newRow("level") << lookups << "lineEdit_Maintain_Others_Add_Level" << QString()
                               << "pushButton__Maintain_Others_Add_Level"
                               << "Failure to create new level, pls check database server!";
        QTest::newRow("case type") << lookups << "lineEdit_Maintain_Others_Add_CaseType" << QString()
                                   << "pushButton__Maintain_Others_Add_CaseType"
                                   << "Failure to create new case type, pls check database server!";
        QTest::newRow("employee name") << lookups << "lineEdit_Maintain_Employee_Add_EmplyeeName" << QString()
                                       << "pushButton_Maintain_Empoyee_Add_User"
                                       << "Failure to create new account, pls check database server!";
        QTest::newRow("work number") << lookups << "lineEdit_Maintain_Employee_Add_WorkNumber"
                                     << "lineEdit_Maintain_Employee_Add_EmplyeeName"
                                     << "pushButton_Maintain_Empoyee_Add_User"
                                     << "Failure to create new account, pls check database server!";
        QTest::newRow("account name") << accounts << "lineEdit_Add_UserName" << "lineEdit_Add_Password"
                                      << "pushButton_Add_User"
                                      << "Failure to create new account, pls check database server!";
    }
    void overlongTextIsRefusedWhole()
    {
        QFETCH(QString, action);
        QFETCH(QString, edit);
        QFETCH(QString, otherEdit);
        QFETCH(QString, button);
        QFETCH(QString, failure);
        MessageRecorder rec;
        ManagerWindow window;
        // Uses the widgets directly instead of the const char helpers, because the names come from
        // the data rows as QString.
        child<QAction>(&window, action)->trigger();
        const hostiletext::Snapshot before = hostiletext::snapshot();
        // Drops anything recorded while the window was built and the page opened; only the click
        // counts.
        rec.clear();
        // Also far beyond the 80 characters of an account name, so the same length serves the
        // account row.
        child<QLineEdit>(&window, edit)->setText(hostiletext::longText(192));
        if (!otherEdit.isEmpty())
            child<QLineEdit>(&window, otherEdit)->setText(QStringLiteral("valid"));
        child<QPushButton>(&window, button)->click();
        // One box in total: the form's sentence and the server's message have to share it.
        QCOMPARE(rec.texts().size(), 1);
        // The form's words, then the server's own.
        QCOMPARE(rec.lastText().section(QLatin1Char('\n'), 0, 0), failure);
        // A staff account's name is the server's account name: the routine refuses it in its own words.
        const QString said = QLatin1String(QTest::currentDataTag()) == QLatin1String("account name")
                                 ? QStringLiteral("The server said: ") + kNotAName
                                 : QStringLiteral("The server said: Data too long");
        // section() with only a start index returns everything after the first line break, so
        // "Failure...!\nThe server said: Data too long..." is checked from "The server said" on.
        // Only the beginning is compared, as the rest varies with the column.
        QVERIFY2(rec.lastText().section(QLatin1Char('\n'), 1).startsWith(said), qPrintable(rec.lastText()));
        QCOMPARE(rec.lastTitle(), QStringLiteral("Error"));
        // A value cut to fit would have been stored as a new row and would appear in this
        // comparison.
        verifyNoChange(before);
    }

    // A solution past its column's size is refused by the update, and the case keeps what it had.
    void overlongSolutionIsRefusedWhole()
    {
        // The case already belongs to ann, the name the window works under, so no take is needed
        // before the update.
        const qlonglong id = addCase(QStringLiteral("ann"));
        MessageRecorder rec;
        EngineerWindow window;
        window.loginUserName = QStringLiteral("ann");
        trigger(&window, "actionAll_Cases");
        QVERIFY(openCase(&window, "tableView_AllCases", id));
        const hostiletext::Snapshot before = hostiletext::snapshot();
        child<QPlainTextEdit>(&window, QStringLiteral("plainTextEdit_Solution"))
            ->setPlainText(QString(70000, QLatin1Char('s')));
        click(&window, "pushButton_Update_Case");
        // Unlike the maintenance forms, this message has a single line and does not quote the
        // server, so the whole text is compared.
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("Failure to update case, pls double check your server!")});
        verifyNoChange(before);
    }

    // The engineer signed in under the payload name takes, updates and closes one case; the
    // name, solution and remark are stored exactly on that case only, and the "my" lists,
    // which filter on the name, show that case and none of the others.
    void caseWorkWithPayloadEngineer_data() { hostiletext::addPayloadRows(); }
    void caseWorkWithPayloadEngineer()
    {
        QFETCH(QString, payload);
        if (!accountNameFits(payload))
            QSKIP("no staff account can have this name (signInWithPayloads checks the refusal)");
        addAccount(payload, QStringLiteral("pw"));
        // The case to work on: unowned, with the payload as employee name, department and
        // description.
        const qlonglong mine = addCase(QStringLiteral("UnOwned"), QStringLiteral("Open"), payload);
        // This case and the next, with an empty engineer, are there to be missed: a filter that
        // matches too much would list them.
        const qlonglong anns = addCase(QStringLiteral("ann"));
        const qlonglong empty = addCase(QString());
        MessageRecorder rec;
        EngineerWindow window;
        window.loginUserName = payload;

        trigger(&window, "actionAll_My_Cases");
        // Checked before the take, while no case has the payload as its engineer, so the list must
        // be empty although three cases exist.
        QVERIFY(listedIds(&window, "tableView_AllMy_Cases").isEmpty());
        trigger(&window, "actionAll_Cases");
        QVERIFY(openCase(&window, "tableView_AllCases", mine));
        // What the employee typed reads back exactly on the details page.
        QCOMPARE(child<QLineEdit>(&window, QStringLiteral("lineEdit_Details_EmployeeName"))->text(), payload);
        QCOMPARE(child<QLineEdit>(&window, QStringLiteral("lineEdit_Details_Department"))->text(), payload);
        QCOMPARE(child<QPlainTextEdit>(&window, QStringLiteral("plainTextEdit_Description"))->toPlainText(), payload);

        hostiletext::Snapshot before = hostiletext::snapshot();
        click(&window, "pushButton_Take_Case");
        QCOMPARE(storedCase(mine).at(0).toString(), payload);
        // Exactly one case row is new in the comparison, so the take changed no other case.
        QCOMPARE(hostiletext::changes(before, hostiletext::snapshot()).value(QStringLiteral("Ticket")).added.size(), 1);

        before = hostiletext::snapshot();
        child<QComboBox>(&window, QStringLiteral("comboBox_Case_Status"))->setCurrentText(QStringLiteral("Hold"));
        child<QPlainTextEdit>(&window, QStringLiteral("plainTextEdit_Solution"))->setPlainText(payload);
        auto *remark = child<QPlainTextEdit>(&window, QStringLiteral("plainTextEdit_Remark"));
        // The typed line goes in front of what the box already holds. The take has left an audit
        // line there, and replacing the text would lose it and break the count below.
        remark->setPlainText(payload + QLatin1Char('\n') + remark->toPlainText());
        click(&window, "pushButton_Update_Case");
        QVariantList stored = storedCase(mine);
        QCOMPARE(stored.mid(0, 3), (QVariantList{payload, "Hold", payload}));
        // The remark must begin with the typed line, followed by a line break.
        QVERIFY(stored.at(3).toString().startsWith(payload + QLatin1Char('\n')));
        QCOMPARE(stored.at(3).toString().count(payload), 3); // typed line, take and update audit lines
        const hostiletext::Changes changes = hostiletext::changes(before, hostiletext::snapshot());
        QCOMPARE(changes.keys(), QStringList{QStringLiteral("Ticket")});
        // The first value of the added row is the case id, which proves that the one changed case
        // is the intended one.
        QCOMPARE(changes.value(QStringLiteral("Ticket")).added.first().first().toLongLong(), mine);

        click(&window, "pushButton_Close_Cases");
        stored = storedCase(mine);
        // Closing changes the status only; engineer and solution stay as the update stored them.
        QCOMPARE(stored.mid(0, 3), (QVariantList{payload, "Closed", payload}));
        // The three actions reported once each, in this order, with nothing else in between.
        QCOMPARE(rec.texts(), (QStringList{"Sucess to update records!", "Sucess to update the case!",
                                           "Sucess to close the case!"}));

        trigger(&window, "actionAll_My_Cases");
        // A closed case remains in the list of all own cases and in the closed list, but must be
        // gone from the open and hold list.
        QCOMPARE(listedIds(&window, "tableView_AllMy_Cases"), QList<qlonglong>{mine});
        trigger(&window, "actionAll_My_Closed_Cases");
        QCOMPARE(listedIds(&window, "tableView_AllMy_Closed_Cases"), QList<qlonglong>{mine});
        trigger(&window, "actionAll_My_Open_Cases");
        QVERIFY(listedIds(&window, "tableView_All_My_Open_Hold_Cases").isEmpty());
        // The two bystander cases keep their engineer and status through take, update and close.
        QCOMPARE(storedCase(anns).at(0).toString(), QStringLiteral("ann"));
        QCOMPARE(storedCase(empty).at(1).toString(), QStringLiteral("Open"));
        // The columns the employee filled in are read again at the end, since the engineer's
        // update writes to the same row.
        QCOMPARE(adminRows(QStringLiteral("SELECT employeeName, employeeDepartment, issueDescription FROM Ticket "
                                          "WHERE id = ?"),
                           {mine}),
                 (QList<QVariantList>{{payload, payload, payload}}));
    }

    // The manager hands a case over to the payload-named engineer (a name that came from the
    // staff table), then finds it by that engineer, and finds the payload contact by name.
    void handoverAndSearchByPayloadName_data() { hostiletext::addPayloadRows(); }
    void handoverAndSearchByPayloadName()
    {
        QFETCH(QString, payload);
        if (!accountNameFits(payload))
            QSKIP("no staff account can have this name (signInWithPayloads checks the refusal)");
        // The account must exist before the window is built, so that the handover box can offer
        // the name.
        addAccount(payload, QStringLiteral("pw"));
        const qlonglong target = addCase(QStringLiteral("ann"));
        // Three more cases with other engineers, one of them on hold and one with an empty name,
        // which the search by engineer must leave out.
        addCase(QStringLiteral("bob"));
        addCase(QStringLiteral("UnOwned"), QStringLiteral("Hold"));
        addCase(QString());
        // A second contact, carl, together with the row from sign-in ensures that a single search
        // result means the filter worked.
        QVERIFY(adminExec(QStringLiteral("INSERT INTO ChatList (employeeName, ipAddress) VALUES (?, '10.0.0.9'), "
                                         "('carl', '10.0.0.8')"),
                          {payload}));
        MessageRecorder rec;
        ManagerWindow window;
        window.loginUserName = QStringLiteral("max");
        window.initAfterLogin();

        trigger(&window, "actionAll_Cases");
        // The manager's list has a different object name from the engineer's tableView_AllCases.
        QVERIFY(openCase(&window, "AllCasestableView", target));
        const hostiletext::Snapshot before = hostiletext::snapshot();
        QVERIFY(pick(&window, "comboBox_Details_HandoverTo", payload));
        click(&window, "pushButton_Details_Handover_Case");
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("Sucess to handover the case!")});
        QCOMPARE(storedCase(target).at(0).toString(), payload);
        const hostiletext::Changes changes = hostiletext::changes(before, hostiletext::snapshot());
        QCOMPARE(changes.keys(), QStringList{QStringLiteral("Ticket")});
        // One added case row: the handover did not reach the other cases.
        QCOMPARE(changes.value(QStringLiteral("Ticket")).added.size(), 1);

        trigger(&window, "actionCases_By_Engineer");
        QVERIFY(pick(&window, "comboBox_By_Engineer", payload));
        click(&window, "pushButton_Search_Cases");
        // The search has to find the case under its new engineer and nothing else, even if the
        // payload contains characters with a meaning in SQL.
        QCOMPARE(listedIds(&window, "tableView_SearchByEngineer"), QList<qlonglong>{target});

        trigger(&window, "actionChat_Window");
        type(&window, "lineEdit_Chat_Search", payload);
        click(&window, "pushButton_Chat_Search");
        // The cast gives access to record(), which reads a column by name and not by position. It
        // yields null for another kind of model, hence the check that follows.
        auto *contacts = qobject_cast<QSqlTableModel *>(
            child<QTableView>(&window, QStringLiteral("tableView_HelpDesk_Contact"))->model());
        QVERIFY(contacts);
        QCOMPARE(contacts->rowCount(), 1);
        QCOMPARE(contacts->record(0).value(QStringLiteral("employeeName")).toString(), payload);
        // Still only the handover's box: neither the case search nor the contact search raised a
        // message.
        QCOMPARE(rec.boxes.size(), 1);
    }

    // A claimed sender name lands in the chat list as sent, is checked against the directory
    // by value only (a look-alike row at the same address vouches for nothing), and writes nothing.
    void chatNameFromDatagram_data() { hostiletext::addPayloadRows(); }
    void chatNameFromDatagram()
    {
        QFETCH(QString, payload);
        // A registered name at the very address the datagram will come from. If the address alone
        // were enough, the payload name would wrongly appear as known.
        QVERIFY(adminExec(QStringLiteral("INSERT INTO ChatList (employeeName, ipAddress) VALUES ('decoy', '127.0.0.1')")));
        MessageRecorder rec;
        EngineerWindow window;
        window.loginUserName = QStringLiteral("ann");
        window.initAfterLogin();
        auto *chatList = child<QTableWidget>(&window, QStringLiteral("tableWidget_Engineer_ChatList"));
        // Collects the names of the chat list in row order. Rows without an item in the first
        // column are skipped, so empty rows do not count as names.
        const auto names = [chatList] {
            QStringList result;
            for (int row = 0; row < chatList->rowCount(); ++row)
                if (const QTableWidgetItem *item = chatList->item(row, 0))
                    result << item->text();
            return result;
        };
        // Taken after sign-in has registered this desktop, so the comparison covers received
        // messages only.
        const hostiletext::Snapshot before = hostiletext::snapshot();

        QUdpSocket sender;
        // The same bytes are sent twice. Between the two only the directory changes, so a
        // different result can only come from the lookup.
        const QByteArray datagram = quillon::chat::buildPayload(QStringLiteral("hello"), payload);
        sender.writeDatagram(datagram, QHostAddress::LocalHost, quillon::chat::chatPort());
        const QString unverified = payload + quillon::chat::kUnverifiedMark;
        // The macro calls names() again until the list matches or time runs out, which gives the
        // event loop the chance to deliver the datagram.
        QTRY_COMPARE(names(), QStringList{unverified});
        QCOMPARE(child<QLabel>(&window, QStringLiteral("label_ChatWithName"))->text(), unverified);
        verifyNoChange(before);

        QVERIFY(adminExec(QStringLiteral("INSERT INTO ChatList (employeeName, ipAddress) VALUES (?, '127.0.0.1')"),
                          {payload}));
        // A new baseline, because the test itself has just inserted a row.
        const hostiletext::Snapshot registered = hostiletext::snapshot();
        sender.writeDatagram(datagram, QHostAddress::LocalHost, quillon::chat::chatPort());
        // The directory is consulted when a message arrives: without any refresh the name is now
        // known. It gets an entry of its own, and the earlier unverified entry stays.
        QTRY_COMPARE(names(), (QStringList{unverified, payload}));
        // The hyphen before the time directly follows the name here. An unverified sender has the
        // mark in between, so the first message cannot satisfy this check.
        QVERIFY(child<QPlainTextEdit>(&window, QStringLiteral("plainTextEdit_Chat_Messages_All"))
                    ->toPlainText()
                    .contains(QStringLiteral("[From ") + payload + QLatin1Char('-')));
        verifyNoChange(registered);
        QVERIFY(rec.boxes.isEmpty());
    }

    // The server goes away before sign-in and again while the engineer works. While it is away
    // each step reports once in its own words and writes nothing; once it is back, sign-in,
    // lists and actions work again through the driver's reconnect or "Connect Database".
    void serverRestartMidSession()
    {
        addAccount(QStringLiteral("eng"), QStringLiteral("engpw"));
        const qlonglong id = addCase(QStringLiteral("UnOwned"));
        MessageRecorder rec;
        mainWidget login;
        QVERIFY(login.connected);
        // Both consoles are members of the login window. The manager window is never shown in this
        // test, but its buttons can still be pressed from code.
        EngineerWindow &engineer = login.engineerWindow;
        ManagerWindow &manager = login.managerWindow;
        // Typed once for two attempts: the sign-in that fails while the server is away has to
        // leave the fields as they are.
        type(&login, "usernameEdit", QStringLiteral("eng"));
        type(&login, "passwordEdit", QStringLiteral("engpw"));
        QElapsedTimer step;
        // Declared after the login window and therefore destroyed before it, so on an early return
        // the server is started before the windows are torn down.
        ServerRestarter server;

        QVERIFY(server.stop());
        step.start();
        click(&login, "loginOKButton");
        QVERIFY(step.elapsed() < kStepLimitMs);
        // The server's absence, not a wrong password.
        QCOMPARE(ownWords(rec.texts()), QStringList{kNoServer});
        QVERIFY(!engineer.isVisible());
        QVERIFY(server.start());

        rec.clear();
        step.restart();
        // No reconnect is requested in between, so the sign-in itself has to get over the lost
        // connection.
        click(&login, "loginOKButton");
        QVERIFY(step.elapsed() < kStepLimitMs);
        QVERIFY(rec.boxes.isEmpty());
        QVERIFY(engineer.isVisible());
        QCOMPARE(engineer.loginUserName, QStringLiteral("eng"));
        trigger(&engineer, "actionAll_Cases");
        QCOMPARE(listedIds(&engineer, "tableView_AllCases"), QList<qlonglong>{id});

        // Opened while the server is up. The details page then keeps this case through the outages
        // that follow.
        QVERIFY(openCase(&engineer, "tableView_AllCases", id));

        // Away while the case is open on the details page.
        QVERIFY(server.stop());
        rec.clear();
        step.restart();
        trigger(&engineer, "actionAll_Open_Hold_Cases");
        // Opening a list without a server shows no rows and raises no box; the single text
        // expected below belongs to the take.
        QVERIFY(listedIds(&engineer, "tableView_All_Open_Hold_Cases").isEmpty());
        click(&engineer, "pushButton_Take_Case");
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("Failure to update record, pls double check your server!")});
        QVERIFY(step.elapsed() < kStepLimitMs);
        QVERIFY(server.start());
        // Read through the administrative connection once the server is back: the failed take has
        // not been applied late.
        QCOMPARE(storedCase(id).at(0).toString(), QStringLiteral("UnOwned"));

        // The take's two statements on a connection the driver has to bring back first.
        rec.clear();
        click(&engineer, "pushButton_Take_Case");
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("Sucess to update records!")});
        const QVariantList taken = storedCase(id);
        QCOMPARE(taken.at(0).toString(), QStringLiteral("eng"));
        // The count would be 2 if a repeated attempt had written the audit line again.
        QCOMPARE(taken.at(3).toString().count(QStringLiteral("Take case")), 1);

        // Away again: the update, the close, the manager's maintenance and "Connect Database"
        // each report once.
        QVERIFY(server.stop());
        rec.clear();
        step.restart();
        // Text beyond ASCII: a session brought back must still speak the same character set.
        const QString solution = QStringLiteral("fixed: 修好了 ✓ \U0001F527 'quoted'");
        // Stays in the field through the failed attempts and is what the successful update stores
        // later, without being typed again.
        child<QPlainTextEdit>(&engineer, QStringLiteral("plainTextEdit_Solution"))->setPlainText(solution);
        // Each action may try again for a while (a restarting server or a cluster's failover),
        // but none keeps the person longer than the limit.
        click(&engineer, "pushButton_Update_Case");
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("Failure to update case, pls double check your server!")});
        QVERIFY(step.elapsed() < kStepLimitMs);
        step.restart();
        click(&engineer, "pushButton_Close_Cases");
        // The recorder is not cleared between these steps, so the number of boxes grows by one per
        // action: update 1, close 2, department 3, connect 4.
        QCOMPARE(rec.boxes.size(), 2);
        QCOMPARE(rec.lastText(), QStringLiteral("Failure to close case, pls double check your server!"));
        QVERIFY(step.elapsed() < kStepLimitMs);
        // This measurement runs on to the last check of the outage, so adding the department and
        // "Connect Database" share one limit.
        step.restart();
        type(&manager, "lineEdit_Maintain_Others_Add_Department", QStringLiteral("Away"));
        click(&manager, "pushButton_Maintain_Others_Add_Department");
        QCOMPARE(rec.boxes.size(), 3);
        QCOMPARE(rec.lastTitle(), QStringLiteral("Error"));
        trigger(&engineer, "actionConnect_Database");
        QCOMPARE(rec.boxes.size(), 4);
        QCOMPARE(rec.lastTitle(), QStringLiteral("Database Error"));
        QCOMPARE(ownWords(rec.lastText()), kNoServer);
        QVERIFY(step.elapsed() < kStepLimitMs);

        QVERIFY(server.start());
        // Compares all four columns with their state after the take, so neither the failed update
        // nor the failed close left anything behind.
        QCOMPARE(storedCase(id), taken);
        QCOMPARE(adminScalar(QStringLiteral("SELECT COUNT(*) FROM Department WHERE departmentName = 'Away'")).toInt(), 0);
        rec.clear();
        // A successful connect is silent, so the test asks isDatabaseConnected() as well.
        trigger(&engineer, "actionConnect_Database");
        QVERIFY(rec.boxes.isEmpty());
        QVERIFY(quillon::isDatabaseConnected());
        click(&engineer, "pushButton_Update_Case");
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("Sucess to update the case!")});
        const QVariantList updated = storedCase(id);
        // The solution comes back character for character, and the status is still Open because
        // the failed close was not carried out later.
        QCOMPARE(updated.mid(0, 3), (QVariantList{"eng", "Open", solution}));
        // One take line and one update line: nothing written twice, nothing half-written.
        QCOMPARE(updated.at(3).toString().count(QStringLiteral("Update")), 2);
        trigger(&engineer, "actionAll_Open_Hold_Cases");
        QCOMPARE(listedIds(&engineer, "tableView_All_Open_Hold_Cases"), QList<qlonglong>{id});
        // A list built on the connection that "Connect Database" replaced still opens its case.
        QVERIFY(openCase(&engineer, "tableView_AllCases", id));
        click(&engineer, "pushButton_Close_Cases");
        QCOMPARE(rec.lastText(), QStringLiteral("Sucess to close the case!"));
        QCOMPARE(storedCase(id).mid(0, 3), (QVariantList{"eng", "Closed", solution}));
        // The session is the engineer's own: the manager's lookups stay refused after the restart too.
        click(&manager, "pushButton_Maintain_Others_Add_Department");
        // The field still contains "Away" from the outage. The server is up now, so this error
        // comes from the engineer's rights and not from the connection.
        QCOMPARE(rec.lastTitle(), QStringLiteral("Error"));
        QCOMPARE(adminScalar(QStringLiteral("SELECT COUNT(*) FROM Department WHERE departmentName = 'Away'")).toInt(), 0);
        engineer.hide();
    }

    // Started against a closed port: the one warning, the disabled sign-in; the consoles'
    // timers, already running, raise nothing more. Saving good settings restarts the program,
    // and the restarted login window connects and signs in.
    void unreachableAtStartThenRecover()
    {
        addAccount(QStringLiteral("eng"), QStringLiteral("engpw"));
        // Has to come before the login window is built, since that connects in its constructor.
        const QString closed = closedPortFolder();
        QVERIFY(!closed.isEmpty());
        MessageRecorder rec;
        QElapsedTimer step;
        step.start();
        {
            mainWidget login;
            // The timer started before the constructor, so the failed connection attempt counts
            // towards the limit.
            QVERIFY(step.elapsed() < kStepLimitMs);
            QCOMPARE(ownWords(rec.texts()), QStringList{kNoServer});
            QCOMPARE(rec.lastTitle(), QStringLiteral("Database Error"));
            QVERIFY(!login.connected);
            QCOMPARE(child<QLabel>(&login, QStringLiteral("label_ConnectDB"))->text(), QStringLiteral("Connect DB failure!"));
            QCOMPARE(child<QProgressBar>(&login, QStringLiteral("progressBar"))->value(), 0);
            QVERIFY(!child<QLineEdit>(&login, QStringLiteral("usernameEdit"))->isEnabled());
            QVERIFY(!child<QLineEdit>(&login, QStringLiteral("passwordEdit"))->isEnabled());

            // The casts give both windows one common type, which the braced list needs. Calling
            // the slots directly replaces waiting for the consoles' timers.
            for (QObject *window : {static_cast<QObject *>(&login.engineerWindow), static_cast<QObject *>(&login.managerWindow)})
                for (const char *slot : {"autoUpdateContactList", "autoUpdateNewCasesTodayList"})
                    QVERIFY(QMetaObject::invokeMethod(window, slot));
            // Nothing to sign in to: the button is off, and pressing it says nothing more.
            QVERIFY(!child<QPushButton>(&login, QStringLiteral("loginOKButton"))->isEnabled());
            // A click on a disabled button has no effect, so the list of texts must still hold
            // only the first warning. That also shows the timer slots above stayed quiet.
            click(&login, "loginOKButton");
            QCOMPARE(ownWords(rec.texts()), QStringList{kNoServer});

            const testsupport::DbEnv &env = testsupport::dbEnv();
            click(&login, "pushButton_MainWidget_Settings");
            // Enters the working server's values in the same folder that named the closed port.
            type(&login, "lineEdit_Settings_IP", QStringLiteral("127.0.0.1"));
            type(&login, "lineEdit_Settings_Port", QString::number(env.port));
            type(&login, "lineEdit_Settings_LoginName", env.consoleUser);
            type(&login, "lineEdit_Settings_Password", env.consolePassword);
            click(&login, "pushButton_Save_Settings");
            QCOMPARE(rec.lastTitle(), QStringLiteral("Success"));
            // The start of the program is recorded, and the restart is then played by a second
            // login window in this process.
            QCOMPARE(rec.startedPrograms.size(), 1);
            QVERIFY(step.elapsed() < kStepLimitMs);
        }

        // The program as it starts again, from the same settings folder.
        rec.clear();
        // Built after the block has destroyed the first window, so the two never exist at the same
        // time. It has only the saved settings to go by.
        mainWidget login;
        QVERIFY(rec.boxes.isEmpty());
        // The connection made in the constructor succeeded, which is what enables the fields
        // checked next.
        QVERIFY(login.connected);
        QVERIFY(child<QLineEdit>(&login, QStringLiteral("usernameEdit"))->isEnabled());
        type(&login, "usernameEdit", QStringLiteral("eng"));
        type(&login, "passwordEdit", QStringLiteral("engpw"));
        click(&login, "loginOKButton");
        QVERIFY(rec.boxes.isEmpty());
        QVERIFY(login.engineerWindow.isVisible());
        login.engineerWindow.hide();
    }
};

// Generates a main() with a QApplication, which the windows need; the moc output has to be
// included here because the test class is defined in this source file.
QTEST_MAIN(TestConsoleReliability)
#include "tst_console_reliability.moc"
