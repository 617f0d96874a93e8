/*
 * Runs the manager window's account forms against a live database and checks the widgets, the
 * message texts, the HelpDesk_Team rows and what the server says when an account signs in. init()
 * puts the table back to alice, bob and carol before each test, which is why a count of 3 means
 * nothing was added or removed. A test then builds an AccountPage, picks or types through its
 * combo boxes and edits, and calls AccountMaintenance as a button would. Results are read back
 * past the forms, with admin queries or a second connection, so a form cannot vouch for itself.
 */
#include "account_maintenance.h"
#include "manager_form_fixture.h"
#include "message_recorder.h"
#include "database_session.h"

#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>

using managertest::widget;
using quillon::AccountMaintenance;

namespace {

// The account forms as the manager window wires them.
struct AccountPage {
    // The order of these members matters: accounts takes the raw window pointer and the box
    // pointers below are looked up inside the window, so the window is built first and destroyed
    // last.
    std::unique_ptr<QMainWindow> window = managertest::makeForm();
    AccountMaintenance accounts{window.get()};

    // Found once and kept as plain pointers; the window owns the boxes, so they are valid as long
    // as this struct is.
    QComboBox *deleteBox = box("comboBox_Delete_UserName");
    QComboBox *updateBox = box("comboBox_Update_UserName");
    QComboBox *checkBox = box("comboBox_Check_UserName");

    // The lambdas capture this, so a page has to stay where it was constructed; the tests keep it
    // as a local variable and never copy or move it.
    AccountPage()
    {
        // The connections are made before openPage(), so an index change caused by the first
        // filling of the boxes already reaches the form methods.
        QObject::connect(deleteBox, &QComboBox::currentIndexChanged, [this] { accounts.fillDeleteForm(); });
        QObject::connect(updateBox, &QComboBox::currentIndexChanged, [this] { accounts.fillUpdateForm(); });
        // currentIndexChanged is silent when the entry already chosen is picked again, while
        // activated is still emitted. Picking bob twice therefore runs fillUpdateForm() once but
        // pickUpdateAccount() twice. The delete box has no such second handler.
        QObject::connect(updateBox, &QComboBox::activated, [this] { accounts.pickUpdateAccount(); });
        QObject::connect(checkBox, &QComboBox::currentIndexChanged, [this] { accounts.fillCheckForm(); });
        QObject::connect(checkBox, &QComboBox::activated, [this] { accounts.pickCheckAccount(); });
        accounts.openPage();
    }

    QComboBox *box(const char *name) const { return widget<QComboBox>(window.get(), name); }
    QLineEdit *edit(const char *name) const { return widget<QLineEdit>(window.get(), name); }

    // Types into the add form and submits it, passing name and password on untrimmed so that tests
    // can see what the form does with spaces. The flag is set each time because the box starts at
    // index 0, which is "0"; an account added with the defaults is an active Engineer.
    void add(const QString &name, const QString &password, const QString &role = QStringLiteral("Engineer"),
             const QString &flag = QStringLiteral("1"))
    {
        edit("lineEdit_Add_UserName")->setText(name);
        edit("lineEdit_Add_Password")->setText(password);
        box("comboBox_Add_LoginTitle")->setCurrentText(role);
        box("comboBox_Add_IsActive")->setCurrentText(flag);
        accounts.addAccount();
    }
};

// Reads the password column directly. A NULL comes back as an empty string, so callers cannot tell
// it from an empty column and have to handle both alike.
QString storedPassword(const QString &userName)
{
    return testsupport::adminScalar(QStringLiteral("select password from HelpDesk_Team where userName = ?"),
                                    {userName}).toString();
}

// The server's answer to `name` signing in with `password`: "" (signed in), 1045 (refused),
// 4151 (disabled) or 1862 (a first password, to be changed first).
QString signInCode(const QString &name, const QString &password)
{
    // Works on a local copy of the console's settings, so the probe reaches the same server and
    // differs only in name and password.
    quillon::ConnectionSettings settings = quillon::connectionSettings();
    settings.userName = name;
    settings.password = password;
    // A named connection leaves the default one, which the forms use, untouched. The name is the
    // same on each call, so it has to be removed again before the next probe.
    const QString connection = QStringLiteral("sign-in-probe");
    QString code;
    {
        // The inner block ends the query and the database handles before removeDatabase() below;
        // Qt warns about a connection still in use and leaves such queries unable to work.
        if (!quillon::openSession(settings, connection, QStringLiteral("HelpDesk"), nullptr)) {
            // Passing false fetches the connection without opening it again, so the error left by
            // the failed attempt is still there to read.
            code = QSqlDatabase::database(connection, false).lastError().nativeErrorCode();
        } else {
            // A first password opens a session that runs nothing else (1820).
            QSqlQuery query(QSqlDatabase::database(connection, false));
            // A first password can show itself in two ways: the server refuses the login with
            // 1862, or lets it in and answers the first statement with 1820. The second is turned
            // into 1862 so callers compare one code. When SELECT 1 works, code is still the null
            // string it started as, meaning signed in.
            if (!query.exec(QStringLiteral("SELECT 1")))
                code = query.lastError().nativeErrorCode() == QLatin1String("1820") ? QStringLiteral("1862")
                                                                                    : query.lastError().nativeErrorCode();
        }
        QSqlDatabase::database(connection, false).close();
    }
    QSqlDatabase::removeDatabase(connection);
    return code;
}

// Counts table rows, not server accounts; the two can differ, because deleting a row by hand
// leaves the account in place.
int accountCount()
{
    return testsupport::adminScalar(QStringLiteral("select count(*) from HelpDesk_Team")).toInt();
}

} // namespace

// Qt Test runs each private slot as a test, and one with a matching _data slot once per row.
// init() precedes every such run, so rows of the same test do not see each other's changes.
class TestManagerAccounts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure here stops the whole class, as none of the tests can do anything without the
        // console's session.
        QVERIFY(managertest::connectAsConsole());
    }

    // Three staff accounts; bob is disabled.
    void init()
    {
        managertest::failOnMissingWidgets();
        // Not the test's own console account.
        for (const QVariantList &row : testsupport::adminRows(
                 QStringLiteral("select userName from HelpDesk_Team where userName <> ?"), {testsupport::dbEnv().consoleUser}))
            QVERIFY(testsupport::adminExec(QStringLiteral("call DropStaffAccount(?)"), {row.first()}));
        // A row removed by hand (here or by an earlier test) leaves its account behind.
        testsupport::dropStaffAccounts();
        // Accounts made with 0 as the last argument can sign in straight away: nothingChosen()
        // expects alicepw to be accepted. Accounts added through the form answer 1862 instead.
        const QString create = QStringLiteral("call CreateStaffAccount(?, ?, ?, ?, 0)");
        QVERIFY(testsupport::adminExec(create, {"alice", "alicepw", "Engineer", 1}));
        QVERIFY(testsupport::adminExec(create, {"bob", "bobpw", "Manager", 0}));
        QVERIFY(testsupport::adminExec(create, {"carol", "carolpw", "Engineer", 1}));
        // Takes the console's own row out of the table so that the boxes list exactly three names
        // and accountCount() starts at 3. Only the row goes; the account the tests are signed in
        // with stays.
        QVERIFY(testsupport::adminExec(QStringLiteral("delete from HelpDesk_Team where userName = ?"),
                                       {testsupport::dbEnv().consoleUser}));
    }

    void openingThePagePreparesTheForms()
    {
        AccountPage page;
        auto *stack = widget<QStackedWidget>(page.window.get(), "stackedWidget");
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page_Maintain_Employees"));
        for (const char *name : {"comboBox_Add_LoginTitle", "comboBox_Update_LoginTitle"}) {
            QCOMPARE(managertest::items(page.box(name)), QStringList({"Engineer", "Manager"}));
            // Index 0 is preselected, so an untouched form stands at Engineer and "0".
            QCOMPARE(page.box(name)->currentIndex(), 0);
        }
        for (const char *name : {"comboBox_Add_IsActive", "comboBox_Update_IsActive"}) {
            QCOMPARE(managertest::items(page.box(name)), QStringList({"0", "1"}));
            QCOMPARE(page.box(name)->currentIndex(), 0);
        }
        // The account boxes list names but choose none. Index -1 is what makes the three actions
        // refuse in nothingChosen(), instead of falling on the first name, alice.
        for (QComboBox *box : {page.deleteBox, page.updateBox, page.checkBox}) {
            QCOMPARE(managertest::items(box), QStringList({"alice", "bob", "carol"}));
            QCOMPARE(box->currentIndex(), -1);
        }
    }

    void addMakesAnAccountWithAFirstPassword()
    {
        // The recorder is declared before the page so that it already listens while the page opens
        // and outlives it; a message box raised at any point is recorded.
        MessageRecorder recorder;
        AccountPage page;
        // Surrounding spaces are dropped from both fields: the message and the row say "dave", and
        // "s3cret" without spaces is the password the server knows.
        page.add(QStringLiteral("  dave "), QStringLiteral(" s3cret "), QStringLiteral("Manager"));
        QCOMPARE(recorder.texts(), QStringList{"Sucess to create new user account dave !"});
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Information"));

        const QList<QVariantList> rows = testsupport::adminRows(
            QStringLiteral("select password, roleTitle, isActive from HelpDesk_Team where userName = 'dave'"));
        // QCOMPARE leaves the test when the count is wrong, so rows.first() below is never called
        // on an empty list.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().at(0).toString(), QString());
        // The server holds the password; its owner changes it before anything else.
        QCOMPARE(signInCode(QStringLiteral("dave"), QStringLiteral("s3cret")), QStringLiteral("1862"));
        // The wrong password has to get 1045; otherwise the 1862 above could be an answer given to
        // any password for this account.
        QCOMPARE(signInCode(QStringLiteral("dave"), QStringLiteral("other")), QStringLiteral("1045"));
        QCOMPARE(rows.first().at(1).toString(), QStringLiteral("Manager"));
        QCOMPARE(rows.first().at(2).toInt(), 1);

        QVERIFY(page.edit("lineEdit_Add_UserName")->text().isEmpty());
        QVERIFY(page.edit("lineEdit_Add_Password")->text().isEmpty());
        // Adding refills all three boxes, and the new name is offered but not selected in them.
        for (QComboBox *box : {page.deleteBox, page.updateBox, page.checkBox}) {
            QVERIFY(managertest::items(box).contains(QStringLiteral("dave")));
            QCOMPARE(box->currentIndex(), -1);
        }
    }

    // A refill empties the forms whose box loses its choice, and only those.
    void refillEmptiesOnlyChosenForms()
    {
        MessageRecorder recorder;
        AccountPage page;
        // Sets up the two cases to compare: the check box holds a choice (bob, index 1), while the
        // update box stays at -1 and its form only has typed text.
        QVERIFY(managertest::pick(page.checkBox, QStringLiteral("bob")));
        QCOMPARE(page.edit("lineEdit_Check_LoginTitle")->text(), QStringLiteral("Manager"));
        page.edit("lineEdit_Update_Password")->setText(QStringLiteral("typed first"));
        page.add(QStringLiteral("dave"), QStringLiteral("pw"));
        QCOMPARE(recorder.lastText(), QStringLiteral("Sucess to create new user account dave !"));
        // The refill takes this box from 1 to -1, which is an index change and empties the check
        // form.
        QCOMPARE(page.checkBox->currentIndex(), -1);
        QVERIFY(page.edit("lineEdit_Check_LoginTitle")->text().isEmpty());
        QVERIFY(page.edit("lineEdit_Check_Password")->placeholderText().isEmpty());
        // The update box was at -1 before and after the refill, so its form was not cleared and
        // the half-finished entry survives.
        QCOMPARE(page.edit("lineEdit_Update_Password")->text(), QStringLiteral("typed first"));
    }

    void addRefuses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("text");
        const QString empty = QStringLiteral("The user name and password can not be empty!");
        const QString exists = QStringLiteral("The user name is exist already, pls double check!");
        // Three spaces count as empty because the form trims before it tests.
        QTest::newRow("blank name") << "   " << "pw" << empty;
        QTest::newRow("blank password") << "erin" << "  " << empty;
        QTest::newRow("taken name") << "alice" << "pw" << exists;
        // Names are compared without regard to case, so ALICE is refused as a duplicate of alice.
        QTest::newRow("taken name in other case") << "ALICE" << "pw" << exists;
        // 300 characters pass the form's own checks and are turned down by the server, which makes
        // this the row that reaches the insert's failure path.
        QTest::newRow("name longer than the column") << QString(300, QLatin1Char('n')) << "pw"
                                                     << "Failure to create new account, pls check database server!";
    }
    void addRefuses()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, text);
        MessageRecorder recorder;
        AccountPage page;
        page.add(name, password);
        QCOMPARE(recorder.texts().size(), 1);
        // Only the first line is compared, since a server failure appends more lines. The other
        // messages have a single line, and section() returns them whole.
        QCOMPARE(recorder.lastText().section(QLatin1Char('\n'), 0, 0), text);
        // A refused insert adds the server's own words and code.
        if (text.startsWith(QStringLiteral("Failure")))
            QVERIFY2(recorder.lastText().contains(QStringLiteral("\nThe server said: Data too long for column")),
                     qPrintable(recorder.lastText()));
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Error"));
        QCOMPARE(accountCount(), 3);
        // The input stays as typed, spaces included, so the user can correct it; after a
        // successful add the field is emptied instead.
        QCOMPARE(page.edit("lineEdit_Add_UserName")->text(), name);
    }

    // Each name holds characters that mean something to SQL or to pattern matching, or that need
    // Unicode. The "statement" row would empty the table if the name were pasted into a statement,
    // which the count at the end of the test would show.
    void hostileNamesRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("quote") << "O'Neil";
        QTest::newRow("statement") << "x'); delete from HelpDesk_Team; --";
        QTest::newRow("backslash and double quote") << "back\\slash \"q\"";
        QTest::newRow("wildcards") << "100%_sure";
        QTest::newRow("non-latin") << "名前 Ünïcode";
    }
    // Takes one name through add, check, update and delete. Every step finds the account by the
    // text in a box, so a name altered on its way to the table or back makes the next pick fail.
    void hostileNamesRoundTrip()
    {
        QFETCH(QString, name);
        MessageRecorder recorder;
        AccountPage page;
        page.add(name, QStringLiteral("first"));
        QCOMPARE(recorder.lastText(), QStringLiteral("Sucess to create new user account ") + name + " !");

        QVERIFY(managertest::pick(page.checkBox, name));
        page.accounts.checkAccount();
        QCOMPARE(page.edit("lineEdit_Check_LoginTitle")->text(), QStringLiteral("Engineer"));
        QCOMPARE(page.edit("lineEdit_Check_isActive")->text(), QStringLiteral("1"));

        QVERIFY(managertest::pick(page.updateBox, name));
        page.edit("lineEdit_Update_Password")->setText(QStringLiteral("second"));
        page.box("comboBox_Update_LoginTitle")->setCurrentText(QStringLiteral("Manager"));
        page.accounts.updateAccount();
        QCOMPARE(recorder.lastText(), QStringLiteral("This account was updated successful!"));
        // A password set by the console counts as a first password again, so the right one gives
        // 1862 and not a plain sign-in.
        QCOMPARE(signInCode(name, QStringLiteral("second")), QStringLiteral("1862"));
        QCOMPARE(testsupport::adminScalar(QStringLiteral("select roleTitle from HelpDesk_Team where userName = ?"),
                                          {name}).toString(), QStringLiteral("Manager"));

        QVERIFY(managertest::pick(page.deleteBox, name));
        page.accounts.deleteAccount();
        QCOMPARE(recorder.lastText(), QStringLiteral("This account was deleted successful!"));
        QCOMPARE(testsupport::adminScalar(QStringLiteral("select count(*) from HelpDesk_Team where userName = ?"),
                                          {name}).toInt(), 0);
        // Back to the three accounts from init(): the delete took the named row and no other,
        // which matters for "100%_sure" if it were matched as a pattern.
        QCOMPARE(accountCount(), 3);
    }

    // The forms say whether a password is set; the stored value never reaches a widget.
    void formsNeverShowAPassword_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("engineer") << "alice" << AccountMaintenance::passwordSetText();
        QTest::newRow("disabled manager") << "bob" << AccountMaintenance::passwordSetText();
    }
    void formsNeverShowAPassword()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        MessageRecorder recorder;
        AccountPage page;
        // The same account is loaded into all three forms, so the search through the window's
        // edits below covers each of them at once.
        QVERIFY(managertest::pick(page.deleteBox, name));
        QVERIFY(managertest::pick(page.updateBox, name));
        QVERIFY(managertest::pick(page.checkBox, name));
        page.accounts.checkAccount();
        QVERIFY(recorder.boxes.isEmpty());

        for (const char *field : {"lineEdit_Delete_Password", "lineEdit_Check_Password"}) {
            QLineEdit *edit = page.edit(field);
            // The text stays empty and only the placeholder says that a password is set, so there
            // is nothing in the field to copy or to submit by accident.
            QVERIFY(edit->text().isEmpty());
            QCOMPARE(edit->placeholderText(), shown);
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
        }
        QVERIFY(page.edit("lineEdit_Update_Password")->text().isEmpty());
        QCOMPARE(page.edit("lineEdit_Update_Password")->echoMode(), QLineEdit::Password);

        const QString stored = storedPassword(name);
        // Goes through every line edit in the window, not just the password fields, so a value
        // that lands in an unrelated field is found too.
        for (QLineEdit *edit : page.window->findChildren<QLineEdit *>()) {
            // contains() is true for an empty argument, so without this exit an account with no
            // stored value would fail on the first edit.
            if (stored.isEmpty())
                break;
            QVERIFY2(!edit->text().contains(stored), qPrintable(edit->objectName()));
            QVERIFY2(!edit->placeholderText().contains(stored), qPrintable(edit->objectName()));
        }
        QCOMPARE(page.edit("lineEdit_Delete_LoginTitle")->text(),
                 name == "bob" ? QStringLiteral("Manager") : QStringLiteral("Engineer"));
        QCOMPARE(page.edit("lineEdit_Check_isActive")->text(), name == "bob" ? QStringLiteral("0") : QStringLiteral("1"));
    }

    void updateKeepsOrReplacesThePassword_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("replaced");
        // An empty or blank box means "no change", so role and flag can be edited without knowing
        // the password.
        QTest::newRow("empty box keeps it") << "" << false;
        QTest::newRow("spaces keep it") << "   " << false;
        QTest::newRow("new password") << "n3w pass" << true;
    }
    void updateKeepsOrReplacesThePassword()
    {
        QFETCH(QString, typed);
        QFETCH(bool, replaced);
        MessageRecorder recorder;
        AccountPage page;
        QVERIFY(managertest::pick(page.updateBox, QStringLiteral("alice")));
        // Typed after the pick, because picking an account clears this field.
        page.edit("lineEdit_Update_Password")->setText(typed);
        page.box("comboBox_Update_LoginTitle")->setCurrentText(QStringLiteral("Manager"));
        page.box("comboBox_Update_IsActive")->setCurrentText(QStringLiteral("0"));
        page.accounts.updateAccount();
        QCOMPARE(recorder.texts(), QStringList{"This account was updated successful!"});

        // Disabled now: the right password meets the lock (4151), a wrong one a refusal.
        QCOMPARE(signInCode(QStringLiteral("alice"), QStringLiteral("alicepw")),
                 replaced ? QStringLiteral("1045") : QStringLiteral("4151"));
        // With "n3w pass" the old password gets 1045 and the new one 4151. The lock answers ahead
        // of the forced change, so 1862 is not seen on a disabled account.
        if (replaced)
            QCOMPARE(signInCode(QStringLiteral("alice"), typed.trimmed()), QStringLiteral("4151"));
        const QList<QVariantList> rows = testsupport::adminRows(
            QStringLiteral("select roleTitle, isActive from HelpDesk_Team where userName = 'alice'"));
        // Role and flag are saved in all three rows, whether or not the password was replaced.
        QCOMPARE(rows.first().at(0).toString(), QStringLiteral("Manager"));
        QCOMPARE(rows.first().at(1).toInt(), 0);
        // The names were refilled: nothing is chosen, nothing is shown.
        QCOMPARE(page.updateBox->currentIndex(), -1);
        QVERIFY(page.edit("lineEdit_Update_Password")->text().isEmpty());
    }

    // An account removed by another console after it was picked: the update changes no
    // row, and the form says so rather than "updated", and drops the name.
    void updateOfAnAccountRemovedMeanwhileFails()
    {
        MessageRecorder recorder;
        AccountPage page;
        QVERIFY(managertest::pick(page.updateBox, QStringLiteral("bob")));
        // Only the row goes; the page has not been refilled and still has bob selected.
        QVERIFY(testsupport::adminExec(QStringLiteral("delete from HelpDesk_Team where userName = 'bob'")));
        // Engineer differs from bob's stored Manager, so with the row present the update would
        // have changed something. No changed row can then only mean that it is gone.
        page.box("comboBox_Update_LoginTitle")->setCurrentText(QStringLiteral("Engineer"));
        page.accounts.updateAccount();
        QCOMPARE(recorder.texts(),
                 QStringList{"Failure to update this account, pls check your server settings.\n"
                             "\"bob\" is no longer there: someone may have removed it meanwhile."});
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Error"));
        // The names are refilled after the failure as well, so bob cannot be chosen a second time.
        QCOMPARE(managertest::items(page.updateBox), QStringList({"alice", "carol"}));
    }

    void deleteAsksFirst()
    {
        MessageRecorder recorder;
        AccountPage page;
        QVERIFY(managertest::pick(page.deleteBox, QStringLiteral("alice")));
        // Answers the coming question with No; the delete must then stop after its one box and
        // leave the three rows alone.
        recorder.answers << QMessageBox::No;
        page.accounts.deleteAccount();
        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.boxes.first().kind, quillon::BoxKind::Warning);
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Remind"));
        QCOMPARE(recorder.lastText(), QStringLiteral("Are you sure to delete this account ?"));
        QCOMPARE(accountCount(), 3);

        // No answer is queued this time and the delete goes through, so the recorder's default
        // counts as consent. Alice is still selected, as refusing did not clear the choice.
        recorder.clear();
        page.accounts.deleteAccount();
        QCOMPARE(recorder.texts(), QStringList({"Are you sure to delete this account ?",
                                                "This account was deleted successful!"}));
        QCOMPARE(accountCount(), 2);
        for (QComboBox *box : {page.deleteBox, page.updateBox, page.checkBox}) {
            QCOMPARE(managertest::items(box), QStringList({"bob", "carol"}));
            QCOMPARE(box->currentIndex(), -1);
        }
        // The delete box went from alice to -1, so its form is emptied, including the placeholder
        // that said a password was set.
        for (const char *field : {"lineEdit_Delete_Password", "lineEdit_Delete_LoginTitle", "lineEdit_Delete_isActive"}) {
            QVERIFY(page.edit(field)->text().isEmpty());
            QVERIFY(page.edit(field)->placeholderText().isEmpty());
        }
    }

    void nothingChosen_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // The numbers select the method in nothingChosen(): 0 deletes, 1 updates, 2 checks. The
        // check action has its own title and wording.
        QTest::newRow("delete") << 0 << "Error" << "Pls choose user account first!";
        QTest::newRow("update") << 1 << "Error" << "Pls choose user account first!";
        QTest::newRow("check") << 2 << "Remind" << "Pls select user account first!";
    }
    void nothingChosen()
    {
        QFETCH(int, action);
        QFETCH(QString, title);
        QFETCH(QString, text);
        MessageRecorder recorder;
        AccountPage page;
        if (action == 0)
            page.accounts.deleteAccount();
        else if (action == 1)
            page.accounts.updateAccount();
        else
            page.accounts.checkAccount();
        QCOMPARE(recorder.texts(), QStringList{text});
        QCOMPARE(recorder.lastTitle(), title);
        QCOMPARE(accountCount(), 3);
        // Alice is the first entry, the one a missing selection would hit if it were read as index
        // 0. Her old password still works, so she was neither removed nor changed.
        QCOMPARE(signInCode(QStringLiteral("alice"), QStringLiteral("alicepw")), QString());
    }

    void pickingTheSameNameAgainDiscardsEdits()
    {
        AccountPage page;
        QVERIFY(managertest::pick(page.updateBox, QStringLiteral("bob")));
        QCOMPARE(page.box("comboBox_Update_LoginTitle")->currentText(), QStringLiteral("Manager"));
        QCOMPARE(page.box("comboBox_Update_IsActive")->currentText(), QStringLiteral("0"));
        page.box("comboBox_Update_LoginTitle")->setCurrentText(QStringLiteral("Engineer"));
        page.edit("lineEdit_Update_Password")->setText(QStringLiteral("half typed"));
        // The index stays at 1, so only activated is emitted; pickUpdateAccount() has to load the
        // stored values over the edits.
        QVERIFY(managertest::pick(page.updateBox, QStringLiteral("bob")));
        QCOMPARE(page.box("comboBox_Update_LoginTitle")->currentText(), QStringLiteral("Manager"));
        QVERIFY(page.edit("lineEdit_Update_Password")->text().isEmpty());
    }

    // An account removed elsewhere: a new selection empties the form, a pick leaves it.
    void accountRemovedElsewhere()
    {
        MessageRecorder recorder;
        AccountPage page;
        QVERIFY(managertest::pick(page.checkBox, QStringLiteral("bob")));
        QVERIFY(testsupport::adminExec(QStringLiteral("delete from HelpDesk_Team where userName = 'bob'")));
        // Bob is still listed, since nothing refilled the box. The index does not change, so
        // pickCheckAccount() runs, finds no row and leaves the old values standing.
        QVERIFY(managertest::pick(page.checkBox, QStringLiteral("bob")));
        QCOMPARE(page.edit("lineEdit_Check_LoginTitle")->text(), QStringLiteral("Manager"));
        QVERIFY(managertest::pick(page.checkBox, QStringLiteral("carol")));
        QVERIFY(testsupport::adminExec(QStringLiteral("delete from HelpDesk_Team where userName = 'carol'")));
        // Here the index does change, from carol to bob, so fillCheckForm() runs and empties the
        // form when no row is found.
        QVERIFY(managertest::pick(page.checkBox, QStringLiteral("bob")));
        QVERIFY(page.edit("lineEdit_Check_LoginTitle")->text().isEmpty());
        QVERIFY(page.edit("lineEdit_Check_Password")->placeholderText().isEmpty());

        // Deleting it again reports only that the statement ran.
        QVERIFY(managertest::pick(page.deleteBox, QStringLiteral("bob")));
        page.accounts.deleteAccount();
        QCOMPARE(recorder.lastText(), QStringLiteral("This account was deleted successful!"));
    }
};

QTEST_MAIN(TestManagerAccounts)
#include "tst_manager_accounts.moc"
