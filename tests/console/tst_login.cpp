/*
 * Drives the staff login window through its own widgets and checks what follows: which console
 * opens, which message box appears, which database session results and what is written to the
 * settings file. The tests run against a live database and share one default connection plus a
 * process-wide settings folder. The accounts are seeded again and the folder override is put back
 * before each test row, while the connection is opened once at the start. A test that moves the
 * connection or the loaded settings elsewhere therefore has to restore them before it ends.
 */
#include "connection_settings.h"
#include "database_connection.h"
#include "mainwidget.h"
#include "message_recorder.h"
#include "staff_login.h"
#include "tcp_relay.h"
#include "platform_seams.h"
#include "test_database.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::Account;

namespace {
const QString kTeam = QStringLiteral("HelpDesk_Team");

// A staff member with a database account of their own; `firstPassword`: to be changed at first sign-in.
void addAccount(const QString &name, const QString &password, const QString &role, int active,
                bool firstPassword = false)
{
    // The same names are created again for each test row, so the account from the row before has
    // to go first. QVERIFY returns from this helper alone: after a failed call the test is marked
    // as failed, but its caller carries on with the next statement.
    QVERIFY(testsupport::adminExec(QStringLiteral("call HelpDesk.DropStaffAccount(?)"), {name}));
    QVERIFY(testsupport::adminExec(QStringLiteral("call HelpDesk.CreateStaffAccount(?, ?, ?, ?, ?)"),
                                   {name, password, role, active, firstPassword ? 1 : 0}));
}

template <typename T>
T *child(QWidget *window, const char *name)
{
    // The name must match the widget's objectName exactly, and the widget must be of type T or
    // derived from it. A miss ends the whole run through qFatal, which is why callers use the
    // result without checking for null.
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("missing widget %s", name);
    return found;
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

private:
    // The folder and what is in it are removed when the test object is destroyed. Tests that need
    // other settings make subfolders here, such as "closed" and "clear", so that the shared
    // setting.json stays as it was written.
    QTemporaryDir dir;
    QString settingsFolder;

    void seedAccounts()
    {
        // Five accounts and the bare "erin" row make six rows in the team table, and signIn()
        // checks that number. Adding or removing a seed means changing the count there too.
        testsupport::resetTables({kTeam});
        addAccount(QStringLiteral("alice"), QStringLiteral("s3cret"), QStringLiteral("Engineer"), 1);
        addAccount(QStringLiteral("bob"), QStringLiteral("b0ss"), QStringLiteral("Manager"), 1);
        // The role is spelled with a small "e" on purpose. The sign-in table expects carol in the
        // manager console, which pins down that the role is compared with its exact case.
        addAccount(QStringLiteral("carol"), QStringLiteral("c4rol"), QStringLiteral("engineer"), 1);
        addAccount(QStringLiteral("dave"), QStringLiteral("d4ve"), QStringLiteral("Engineer"), 0);
        addAccount(QStringLiteral("O'Neil"), QStringLiteral("pa'ss"), QStringLiteral("Engineer"), 1);
        // A row an older program left, with no account: it signs nobody in.
        QVERIFY(testsupport::adminExec(QStringLiteral("insert into HelpDesk_Team (userName, password, roleTitle, "
                                                      "isActive) values ('erin', 'plainpw', 'Engineer', 1)")));
    }

    // Points the programs at a settings folder whose setting.json names `port`.
    QString folderWithPort(const QString &name, int port)
    {
        // The complete folder is written first, then setting.json is replaced with the same
        // connection values and another port. The returned path is the folder that holds
        // setting.json, not the parent made from `name`. The file is flushed when `file` goes out
        // of scope on return.
        const QString parent = dir.filePath(name);
        const QString folder = testsupport::writeSettingsFolder(parent, Account::Console);
        const testsupport::DbEnv &env = testsupport::dbEnv();
        QFile file(folder + QStringLiteral("/setting.json"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(quillon::serializeConnectionSettings(env.host, env.consolePassword, QString::number(port),
                                                            env.consoleUser, testsupport::tlsSettings()));
        return folder;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        settingsFolder = testsupport::writeSettingsFolder(dir.path(), Account::Console);
        // The account is chosen before connecting. The connection made here is the one later tests
        // start from, so the tests that close it or switch it to another account reconnect as the
        // console at their end.
        testsupport::useAccount(Account::Console);
        QVERIFY(quillon::connectDatabase(quillon::Program::Console));
    }

    void init()
    {
        // Qt prints this warning when a slot named in the on_widget_signal pattern finds no
        // matching widget or signal. Treating it as a failure catches a renamed widget whose
        // button would otherwise quietly do nothing. Set here, it covers the construction of the
        // window in each test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QMetaObject::connectSlotsByName")));
        // Some tests leave the override on a folder of their own, so it is put back before the
        // next row builds a window.
        quillon::setSettingsDirectoryOverride(settingsFolder);
        seedAccounts();
    }

    void signIn_data()
    {
        // Plain string literals may be streamed into these QString columns, as QtTest converts
        // them. The rows fix the rules of sign-in: "  alice " with "\ts3cret  " signs in as alice
        // because blanks around both are dropped, while "ALICE" is refused because the case of a
        // name counts.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("boxTitle"); // empty: signed in
        QTest::addColumn<QString>("console");  // "engineer", "manager" or empty
        QTest::addColumn<QString>("loginUserName");

        const QString failure = QStringLiteral("Login Failure");
        QTest::newRow("engineer") << "alice" << "s3cret" << "" << "engineer" << "alice";
        QTest::newRow("blanks around both") << "  alice " << "\ts3cret  " << "" << "engineer" << "alice";
        QTest::newRow("name in other letters") << "ALICE" << "s3cret" << failure << "" << "";
        QTest::newRow("manager") << "bob" << "b0ss" << "" << "manager" << "bob";
        QTest::newRow("role differs in case") << "carol" << "c4rol" << "" << "manager" << "carol";
        QTest::newRow("quote in name and password") << "O'Neil" << "pa'ss" << "" << "engineer" << "O'Neil";
        QTest::newRow("row without an account") << "erin" << "plainpw" << failure << "" << "";
        QTest::newRow("program account") << "quillon_admin" << "x" << failure << "" << "";
        // A disabled member learns of it after giving the right password. With a wrong one, as in
        // the next row, the answer is the same general failure that an unknown name gets, so it
        // does not reveal that the account exists.
        QTest::newRow("disabled") << "dave" << "d4ve" << "Login Error" << "" << "";
        QTest::newRow("disabled, wrong password") << "dave" << "nope" << failure << "" << "";
        QTest::newRow("unknown name") << "zed" << "s3cret" << failure << "" << "";
        QTest::newRow("wrong password") << "alice" << "S3cret" << failure << "" << "";
        QTest::newRow("empty fields") << "" << "" << failure << "" << "";
        QTest::newRow("injection in name") << "' OR '1'='1" << "' OR '1'='1" << failure << "" << "";
        QTest::newRow("comment in name") << "alice'-- " << "x" << failure << "" << "";
        QTest::newRow("wildcard name") << "%" << "s3cret" << failure << "" << "";
    }
    void signIn()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, boxTitle);
        QFETCH(QString, console);
        QFETCH(QString, loginUserName);

        // The recorder is declared before the window so that it also catches boxes raised while
        // the window is being built, and it is destroyed after the window. The other tests keep
        // the same order.
        MessageRecorder rec;
        mainWidget window;
        window.show();
        child<QLineEdit>(&window, "usernameEdit")->setText(name);
        child<QLineEdit>(&window, "passwordEdit")->setText(password);
        QTest::mouseClick(child<QPushButton>(&window, "loginOKButton"), Qt::LeftButton);

        if (boxTitle.isEmpty()) {
            QVERIFY2(rec.boxes.isEmpty(), qPrintable(rec.texts().join(QLatin1Char('|'))));
            // The login window gives way to one console. Both visibility checks run for each
            // successful row, so opening both consoles, or the wrong one, fails as well.
            QVERIFY(window.isHidden());
            QCOMPARE(window.engineerWindow.isVisible(), console == QLatin1String("engineer"));
            QCOMPARE(window.managerWindow.isVisible(), console == QLatin1String("manager"));
            const QString chosen = console == QLatin1String("engineer") ? window.engineerWindow.loginUserName
                                                                         : window.managerWindow.loginUserName;
            QCOMPARE(chosen, loginUserName);
            // The name is compared in its trimmed form: for the row with blanks the window must
            // hold "alice", not the text typed into the field.
            QCOMPARE(window.userName, loginUserName);
        } else {
            QCOMPARE(rec.boxes.size(), 1);
            QCOMPARE(rec.boxes.first().kind, quillon::BoxKind::Warning);
            QCOMPARE(rec.lastTitle(), boxTitle);
            QCOMPARE(rec.lastText(), boxTitle == QLatin1String("Login Failure")
                                         ? QStringLiteral("Sorry, Your username or password error, Pls double check and try again!")
                                         : QStringLiteral("Sorry, Your Account was disabled!"));
            QVERIFY(window.isVisible());
            QVERIFY(!window.engineerWindow.isVisible());
            QVERIFY(!window.managerWindow.isVisible());
            QVERIFY(window.engineerWindow.loginUserName.isEmpty());
            QVERIFY(window.managerWindow.loginUserName.isEmpty());
        }
        // Signing in must neither add nor remove team rows. The count is read through the
        // administrator's access, so it does not depend on whose session the window has left open.
        QCOMPARE(testsupport::adminScalar(QStringLiteral("select count(*) from HelpDesk_Team")).toInt(), 6);
        // The signed-in session is the member's own.
        if (boxTitle.isEmpty()) {
            // A query made without a connection uses the default one, which is the connection
            // sign-in has just set up. The server answers in the form name@host, so comparing up
            // to and including the "@" rules out a longer name that merely begins with the same
            // letters.
            QSqlQuery who;
            QVERIFY(who.exec(QStringLiteral("select user()")) && who.next());
            QVERIFY(who.value(0).toString().startsWith(loginUserName + QLatin1Char('@')));
        }
    }

    // A console whose settings run in clear, in front of a server that offers encryption (a desktop
    // not yet given the CA file): sign-in is refused in words before the staff member's name or
    // anything of their sign-in crosses the wire.
    void clearSettingsRefusedBeforeAnyCredential()
    {
        const testsupport::DbEnv &env = testsupport::dbEnv();
        // The relay listens on a port of its own and passes traffic on to the real server, keeping
        // what the client sent. That is what allows the check below that the name did not go over
        // the wire.
        testsupport::TcpRelay relay(QHostAddress::LocalHost, quint16(env.port));
        QVERIFY(relay.begin());
        // No override is set in this test: it relies on writeSettingsFolder leaving the programs
        // pointed at the folder it has just written. init() undoes that before the next test.
        const QString folder = testsupport::writeSettingsFolder(dir.filePath(QStringLiteral("clear")), Account::Console);
        QFile file(folder + QStringLiteral("/setting.json"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(quillon::serializeConnectionSettings(env.host, QString(), QString::number(relay.port()), QString(),
                                                        quillon::TlsSettings{QString(), true, true}));
        // Closing flushes the bytes to disk. It has to happen before the window is built, since
        // the file object itself lives on until the end of the test.
        file.close();

        MessageRecorder rec;
        mainWidget window;
        window.show();
        // Starting up with these settings raises no box; the refusal comes with the sign-in
        // attempt.
        QVERIFY(rec.boxes.isEmpty());
        child<QLineEdit>(&window, "usernameEdit")->setText(QStringLiteral("alice"));
        child<QLineEdit>(&window, "passwordEdit")->setText(QStringLiteral("s3cret"));
        QTest::mouseClick(child<QPushButton>(&window, "loginOKButton"), Qt::LeftButton);
        QCOMPARE(rec.boxes.size(), 1);
        QCOMPARE(rec.lastTitle(), QStringLiteral("Database Error"));
        QVERIFY2(rec.lastText().contains(QLatin1String("offers encryption")) && rec.lastText().contains(QLatin1String("CA file")),
                 qPrintable(rec.lastText()));
        QVERIFY(!window.engineerWindow.isVisible());
        // This shows that the attempt did go through the relay. Without it, the search for "alice"
        // in the recorded bytes would also pass if nothing had been sent at all.
        QVERIFY(relay.connections() >= 1);
        QVERIFY(!relay.fromClient().contains("alice"));
        QVERIFY(quillon::signedInAccount().isEmpty());
    }

    void returnInPasswordSignsIn()
    {
        MessageRecorder rec;
        mainWidget window;
        window.show();
        child<QLineEdit>(&window, "usernameEdit")->setText(QStringLiteral("bob"));
        child<QLineEdit>(&window, "passwordEdit")->setText(QStringLiteral("b0ss"));
        QTest::keyClick(child<QLineEdit>(&window, "passwordEdit"), Qt::Key_Return);
        QVERIFY(rec.boxes.isEmpty());
        QVERIFY(window.managerWindow.isVisible());
        QCOMPARE(window.managerWindow.loginUserName, QStringLiteral("bob"));
        // The manager opens on the dashboard.
        QCOMPARE(child<QStackedWidget>(&window.managerWindow, "stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("page_InitalData_Chart"));
        // The typed password is not kept once the console is open.
        QVERIFY(child<QLineEdit>(&window, "passwordEdit")->text().isEmpty());
    }

    // A first password opens nothing until its owner chose a new one; the new one signs in.
    void firstPasswordIsChangedAtSignIn_data()
    {
        QTest::addColumn<QStringList>("typed"); // the answers to the prompts
        QTest::addColumn<QString>("boxTitle");  // empty: signed in
        QTest::addColumn<QString>("works");     // the password that signs in afterwards
        // Two equal answers change the password. "n3w-pw" followed by "n3w-pX" brings up the
        // "Change Password" box and leaves "f1rst" in force. An empty answer counts as cancelling:
        // no box, no console, and the old password stays.
        QTest::newRow("changed") << QStringList{"n3w-pw", "n3w-pw"} << "" << "n3w-pw";
        QTest::newRow("typed differently") << QStringList{"n3w-pw", "n3w-pX"} << "Change Password" << "f1rst";
        QTest::newRow("cancelled") << QStringList{"", ""} << "" << "f1rst";
    }
    void firstPasswordIsChangedAtSignIn()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, boxTitle);
        QFETCH(QString, works);
        // fred is not among the seeded accounts. Each row makes him afresh with an unchanged first
        // password, because the "changed" row gives him a new one, and he is dropped again at the
        // end.
        addAccount(QStringLiteral("fred"), QStringLiteral("f1rst"), QStringLiteral("Engineer"), 1, true);
        MessageRecorder rec;
        // The answers are taken from the front of the list, one for each prompt, and an exhausted
        // list answers like a cancelled prompt. The lambda holds `typed` by reference, so it must
        // not be called after this function returns; the prompt is reset once the window is gone.
        quillon::setSecretPrompt([&typed](QWidget *, const QString &, const QString &) {
            return typed.isEmpty() ? QString() : typed.takeFirst();
        });
        {
            mainWidget window;
            window.show();
            child<QLineEdit>(&window, "usernameEdit")->setText(QStringLiteral("fred"));
            child<QLineEdit>(&window, "passwordEdit")->setText(QStringLiteral("f1rst"));
            QTest::mouseClick(child<QPushButton>(&window, "loginOKButton"), Qt::LeftButton);
            const bool changed = works != QLatin1String("f1rst");
            QCOMPARE(window.engineerWindow.isVisible(), changed);
            if (boxTitle.isEmpty())
                QVERIFY2(rec.boxes.isEmpty(), qPrintable(rec.texts().join(QLatin1Char('|'))));
            else
                QCOMPARE(rec.lastTitle(), boxTitle);
        }
        quillon::setSecretPrompt({});
        // Signing in directly shows what the server now holds. An unchanged "f1rst" is still
        // recognised but reported as expired, so it opens nothing. After a change the new password
        // gives an engineer and the old one is refused.
        if (works == QLatin1String("f1rst")) {
            QCOMPARE(quillon::signInStaff(QStringLiteral("fred"), works).outcome,
                     quillon::SignInOutcome::PasswordExpired);
        } else {
            QCOMPARE(quillon::signInStaff(QStringLiteral("fred"), works).outcome, quillon::SignInOutcome::Engineer);
            QCOMPARE(quillon::signInStaff(QStringLiteral("fred"), QStringLiteral("f1rst")).outcome,
                     quillon::SignInOutcome::Refused);
        }
        QVERIFY(testsupport::adminExec(QStringLiteral("call HelpDesk.DropStaffAccount('fred')")));
    }

    void clientAccountCannotReadStaffTable()
    {
        testsupport::useAccount(Account::Client);
        QVERIFY(quillon::connectDatabase(quillon::Program::Client));
        QVERIFY(!QSqlQuery().exec(QStringLiteral("select * from HelpDesk_Team")));

        // The first half replaced the default connection with the client's. Going back to the
        // console account serves as the counter-check that the table is readable there, and it
        // also gives later tests the connection they expect.
        testsupport::useAccount(Account::Console);
        QVERIFY(quillon::connectDatabase(quillon::Program::Console));
        QVERIFY(QSqlQuery().exec(QStringLiteral("select * from HelpDesk_Team")));
    }

    void connectedStartShowsFullProgress()
    {
        MessageRecorder rec;
        mainWidget window;
        QVERIFY(window.connected);
        QVERIFY(rec.boxes.isEmpty());
        QCOMPARE(child<QProgressBar>(&window, "progressBar")->value(), 100);
        QCOMPARE(child<QProgressBar>(&window, "progressBar")->height(), 15);
        QCOMPARE(child<QLabel>(&window, "label_ConnectDB")->text(), QStringLiteral("Connecting Database:"));
        QVERIFY(child<QLineEdit>(&window, "usernameEdit")->isEnabled());
        QCOMPARE(child<QStackedWidget>(&window, "stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("page_Login"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Quillon System"));
        // Qt::Dialog is made of several bits and includes the one for a plain window. testFlag()
        // asks for all of them, so an ordinary top-level window would not pass.
        QVERIFY(window.windowFlags().testFlag(Qt::Dialog));
    }

    void loginWindowTexts_data()
    {
        QTest::addColumn<QString>("name"); // empty: a static label found by its text
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon"); // empty: not checked
        QTest::newRow("login") << "loginOKButton" << "LOGIN" << ":/Icon/btn_ok.png";
        QTest::newRow("cancel") << "loginCancelButton" << "CANCEL" << ":/Icon/btn_close.png";
        QTest::newRow("configuration") << "pushButton_MainWidget_Settings" << "" << ":/Icon/settings.png";
        QTest::newRow("save") << "pushButton_Save_Settings" << "S A V E" << "";
        QTest::newRow("exit") << "pushButton_Exit_Settings" << "E X I T" << "";
        QTest::newRow("connect state") << "label_ConnectDB" << "Connecting Database:" << "";
        // Each caption serves as both the row's name and the expected text. The object name stays
        // empty because these labels are looked up by what they show.
        for (const char *caption : {"User Name:", "Password:", "Server Configuration", "Server IP:", "Server Port:",
                                    "LoginName:", "Login Password:"})
            QTest::newRow(caption) << "" << caption << "";
    }
    void loginWindowTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, icon);
        MessageRecorder rec;
        mainWidget window;
        if (name.isEmpty()) {
            QStringList captions;
            for (QLabel *label : window.findChildren<QLabel *>())
                captions << label->text();
            // The list is searched for a whole entry, not for part of one: "Login Password:" does
            // not satisfy the row for "Password:".
            QVERIFY2(captions.contains(text), qPrintable(captions.join(QLatin1Char('|'))));
            return;
        }
        QWidget *widget = window.findChild<QWidget *>(name);
        QVERIFY(widget);
        if (auto *label = qobject_cast<QLabel *>(widget))
            QCOMPARE(label->text(), text);
        auto *button = qobject_cast<QPushButton *>(widget);
        if (button) {
            QCOMPARE(button->text(), text);
            // QIcon has no comparison of its own, so both icons are drawn at 16 by 16 and the
            // pixels are compared.
            if (!icon.isEmpty())
                QCOMPARE(button->icon().pixmap(16, 16).toImage(), QIcon(icon).pixmap(16, 16).toImage());
        }
    }

    void loginWindowLook()
    {
        MessageRecorder rec;
        mainWidget window;
        QCOMPARE(window.size(), QSize(567, 271));
        QCOMPARE(window.font().pointSize(), 12);
        QCOMPARE(window.windowIcon().pixmap(16, 16).toImage(), QIcon(QStringLiteral(":/Icon/bird2.png")).pixmap(16, 16).toImage());
        QCOMPARE(child<QLineEdit>(&window, "usernameEdit")->echoMode(), QLineEdit::Normal);
        QCOMPARE(child<QLineEdit>(&window, "passwordEdit")->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>(&window, "lineEdit_Settings_IP")->inputMask(), QStringLiteral("000.000.000.000"));
        for (const char *name : {"label_UserName", "label_Password"}) {
            const QPixmap picture = child<QLabel>(&window, name)->pixmap();
            QVERIFY(!picture.isNull());
            // Together the two checks describe a picture scaled to fit a 28 by 20 box with its
            // proportions kept. A square one ends up 20 by 20 and passes; 28 by 28 breaks the
            // first check, and 14 by 10, which touches neither limit, breaks the second.
            QVERIFY(picture.width() <= 28 && picture.height() <= 20);
            QVERIFY(picture.width() == 28 || picture.height() == 20);
        }
    }

    void tabOrder()
    {
        MessageRecorder rec;
        mainWidget window;
        const QStringList expected = {
            "usernameEdit", "passwordEdit", "loginOKButton", "loginCancelButton", "pushButton_MainWidget_Settings",
            "lineEdit_Settings_LoginName", "lineEdit_Settings_Password", "lineEdit_Settings_IP",
            "lineEdit_Settings_Port", "lineEdit_Settings_CaFile", "checkBox_Settings_VerifyName",
            "pushButton_Save_Settings", "pushButton_Exit_Settings"};
        QStringList chain;
        QWidget *widget = child<QWidget>(&window, "usernameEdit");
        // The focus chain is a ring that also holds labels and containers, so names outside the
        // expected list are skipped. The loop tests at its end because it starts on the very
        // widget that stops it, and starting there makes the collected order begin with
        // "usernameEdit".
        do {
            if (expected.contains(widget->objectName()))
                chain << widget->objectName();
            widget = widget->nextInFocusChain();
        } while (widget->objectName() != QLatin1String("usernameEdit"));
        QCOMPARE(chain, expected);
    }

    void failedStartDisablesSignIn()
    {
        MessageRecorder rec;
        // The settings must name the dead port before the window is built, since connecting is
        // part of its construction. The single box is checked right after that.
        quillon::setSettingsDirectoryOverride(folderWithPort(QStringLiteral("closed"), 1));
        {
            mainWidget window;
            QVERIFY(!window.connected);
            QCOMPARE(rec.boxes.size(), 1);
            QCOMPARE(rec.lastTitle(), QStringLiteral("Database Error"));
            QCOMPARE(child<QProgressBar>(&window, "progressBar")->value(), 0);
            QCOMPARE(child<QLabel>(&window, "label_ConnectDB")->text(), QStringLiteral("Connect DB failure!"));
            QVERIFY(!child<QLineEdit>(&window, "usernameEdit")->isEnabled());
            QVERIFY(!child<QLineEdit>(&window, "passwordEdit")->isEnabled());
            QVERIFY(!child<QPushButton>(&window, "loginOKButton")->isEnabled());
            // The settings button stays usable after a failed start, so that a wrong address can
            // still be corrected from this window.
            QVERIFY(child<QPushButton>(&window, "pushButton_MainWidget_Settings")->isEnabled());
        }
        // The window has loaded the settings with the dead port. The folder is switched back
        // first, then the settings are read again, and then the connection is made, so that the
        // tests after this one find a working one.
        quillon::setSettingsDirectoryOverride(settingsFolder);
        quillon::loadConnectionSettings(quillon::Program::Console);
        QVERIFY(quillon::connectDatabase(quillon::Program::Console));
    }

    void configurationPage()
    {
        MessageRecorder rec;
        mainWidget window;
        auto *stack = child<QStackedWidget>(&window, "stackedWidget");
        const testsupport::DbEnv &env = testsupport::dbEnv();

        // Opening the page fills the other fields from the settings but leaves the password field
        // alone. Text typed beforehand therefore survives, and a stored password is not put on
        // display.
        child<QLineEdit>(&window, "lineEdit_Settings_Password")->setText(QStringLiteral("typed before"));
        QTest::mouseClick(child<QPushButton>(&window, "pushButton_MainWidget_Settings"), Qt::LeftButton);
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page_Setting"));
        QCOMPARE(child<QLineEdit>(&window, "lineEdit_Settings_IP")->text(), env.host);
        QCOMPARE(child<QLineEdit>(&window, "lineEdit_Settings_Port")->text(), QString::number(env.port));
        QCOMPARE(child<QLineEdit>(&window, "lineEdit_Settings_LoginName")->text(), env.consoleUser);
        QCOMPARE(child<QLineEdit>(&window, "lineEdit_Settings_Password")->text(), QStringLiteral("typed before"));
        QCOMPARE(child<QLineEdit>(&window, "lineEdit_Settings_Password")->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>(&window, "lineEdit_Settings_CaFile")->text(), env.tlsCa);
        QVERIFY(child<QCheckBox>(&window, "checkBox_Settings_VerifyName")->isChecked());

        // Leaving by the exit button returns to the login page with no message and no restart of
        // the program.
        QTest::mouseClick(child<QPushButton>(&window, "pushButton_Exit_Settings"), Qt::LeftButton);
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page_Login"));
        QVERIFY(rec.boxes.isEmpty());
        QVERIFY(rec.startedPrograms.isEmpty());
    }

    void saveSettings_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("unwritable"); // setting.json is a folder
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("restarted");

        const QString saved = QStringLiteral("Your configuration were saved successful, pls restart application again!");
        // Staff sign in as themselves: the console's file needs no password.
        QTest::newRow("empty password saved") << QString() << false << "Success" << saved << true;
        QTest::newRow("all filled") << QStringLiteral(" n3w pass ") << false << "Success" << saved << true;
        QTest::newRow("blank password saved empty") << QStringLiteral("   ") << false << "Success" << saved << true;
        // The program is started again in this row too, after the warning about the failed save.
        QTest::newRow("file cannot be written")
            << QStringLiteral("pw") << true << "Error" << "Sorry, your configuration were saved failure, pls double check!"
            << true;
    }
    void saveSettings()
    {
        QFETCH(QString, password);
        QFETCH(bool, unwritable);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, restarted);

        // Saving overwrites setting.json, so this test works on a folder of its own and leaves the
        // shared one untouched.
        QTemporaryDir saveDir;
        const QString folder = testsupport::writeSettingsFolder(saveDir.path(), Account::Console);
        const QString path = folder + QStringLiteral("/setting.json");
        const QByteArray before = fileBytes(path);

        MessageRecorder rec;
        mainWidget window;
        // A folder with the file's name makes writing fail whatever rights the test runs with,
        // which read-only permissions would not do for an administrator. The swap comes after the
        // window is built, as the window still needs to read the file.
        if (unwritable)
            QVERIFY(QFile::remove(path) && QDir().mkpath(path));
        // The page is opened before typing because opening it fills the fields from the settings
        // and would overwrite the address, port and login name set below.
        QTest::mouseClick(child<QPushButton>(&window, "pushButton_MainWidget_Settings"), Qt::LeftButton);
        child<QLineEdit>(&window, "lineEdit_Settings_IP")->setText(QStringLiteral("10.1.2.3"));
        child<QLineEdit>(&window, "lineEdit_Settings_Port")->setText(QStringLiteral(" 3307 "));
        child<QLineEdit>(&window, "lineEdit_Settings_LoginName")->setText(QStringLiteral(" staff "));
        child<QLineEdit>(&window, "lineEdit_Settings_Password")->setText(password);
        QTest::mouseClick(child<QPushButton>(&window, "pushButton_Save_Settings"), Qt::LeftButton);

        QCOMPARE(rec.boxes.size(), 1);
        QCOMPARE(rec.boxes.first().kind,
                 title == QLatin1String("Success") ? quillon::BoxKind::Information : quillon::BoxKind::Warning);
        QCOMPARE(rec.lastTitle(), title);
        QCOMPARE(rec.lastText(), text);
        QCOMPARE(rec.startedPrograms.size(), restarted ? 1 : 0);
        if (!unwritable) {
            QFile after(path);
            QVERIFY(after.open(QIODevice::ReadOnly));
            if (title == QLatin1String("Error")) {
                QCOMPARE(after.readAll(), before);
            } else {
                quillon::ConnectionSettings saved;
                QVERIFY(quillon::parseConnectionSettings(after.readAll(), saved));
                QCOMPARE(saved.host, QStringLiteral("10.1.2.3"));
                QCOMPARE(saved.portText, QStringLiteral("3307"));
                QCOMPARE(saved.userName, QStringLiteral("staff"));
                // Blanks at the ends are dropped and those inside are kept: " n3w pass " is stored
                // as "n3w pass", and three blanks are stored as an empty password. Port and login
                // name are trimmed in the same way.
                QCOMPARE(saved.password, password.trimmed());
            }
        }
        // The settings in memory may still be those of the temporary folder, which disappears when
        // the test returns. They are read again from the shared folder for the tests that follow.
        quillon::setSettingsDirectoryOverride(settingsFolder);
        quillon::loadConnectionSettings(quillon::Program::Console);
    }

    void saveTlsSettings_data()
    {
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("verifyName");
        QTest::addColumn<bool>("saved");
        QTest::newRow("CA, name checked") << "server" << true << true;
        QTest::newRow("CA, name not checked") << "server" << false << true;
        QTest::newRow("CA cleared: no TLS") << "" << true << true;
        QTest::newRow("CA file missing: refused") << "/nonexistent/ca.pem" << true << false;
    }
    void saveTlsSettings()
    {
        QFETCH(QString, caFile);
        QFETCH(bool, verifyName);
        QFETCH(bool, saved);
        // "server" stands in the table for the CA file of the test server, whose path comes from
        // the environment. An empty entry means no CA, and other text is used as a path as it is.
        if (caFile == QLatin1String("server"))
            caFile = testsupport::dbEnv().tlsCa;
        QTemporaryDir saveDir;
        const QString path = testsupport::writeSettingsFolder(saveDir.path(), Account::Console) + QStringLiteral("/setting.json");
        const QByteArray original = fileBytes(path);

        MessageRecorder rec;
        mainWidget window;
        QTest::mouseClick(child<QPushButton>(&window, "pushButton_MainWidget_Settings"), Qt::LeftButton);
        child<QLineEdit>(&window, "lineEdit_Settings_Password")->setText(QStringLiteral("pw"));
        child<QLineEdit>(&window, "lineEdit_Settings_CaFile")->setText(caFile);
        child<QCheckBox>(&window, "checkBox_Settings_VerifyName")->setChecked(verifyName);
        QTest::mouseClick(child<QPushButton>(&window, "pushButton_Save_Settings"), Qt::LeftButton);

        QCOMPARE(rec.lastTitle(), saved ? QStringLiteral("Success") : QStringLiteral("Error"));
        QCOMPARE(rec.startedPrograms.size(), saved ? 1 : 0);
        // A CA file that cannot be read stops the save before anything is written: the old file
        // must be the same byte for byte, and the program is not restarted.
        if (!saved) {
            QCOMPARE(rec.lastText(), QStringLiteral("The CA certificate file could not be read: ") + caFile);
            QCOMPARE(fileBytes(path), original);
        } else {
            quillon::ConnectionSettings written;
            QVERIFY(quillon::parseConnectionSettings(fileBytes(path), written));
            QCOMPARE(written.tls.caFile, caFile);
            // With a CA file the box's state is stored as set, so unticking it gives false.
            // Without one the flag is expected to be true whatever the box says.
            QCOMPARE(written.tls.verifyHostName, verifyName || caFile.isEmpty());
            QCOMPARE(written.password, QStringLiteral("pw"));
        }
        quillon::setSettingsDirectoryOverride(settingsFolder);
        quillon::loadConnectionSettings(quillon::Program::Console);
    }

    void cancelClosesTheConnection()
    {
        MessageRecorder rec;
        {
            mainWidget window;
            QVERIFY(window.connected);
            QTest::mouseClick(child<QPushButton>(&window, "loginCancelButton"), Qt::LeftButton);
            // The second argument tells Qt not to open the connection while looking it up. With
            // its default value a closed connection would be opened again by this very check.
            QVERIFY(!QSqlDatabase::database(QString::fromLatin1(QSqlDatabase::defaultConnection), false).isOpen());
        }
        // The window is destroyed at the end of the inner block, before the connection is made
        // anew, so its own clean-up cannot close the one later tests use.
        QVERIFY(quillon::connectDatabase(quillon::Program::Console));
    }
};

// QtTest runs the private slots in the order they are declared, with init() before each data row.
// The class is defined in a .cpp file, so the code moc generates for it has to be included after
// it.
QTEST_MAIN(TestLogin)
#include "tst_login.moc"
