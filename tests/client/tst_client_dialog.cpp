/*
 * Checks the client dialog as a whole: its look and texts, moving between pages, connecting and
 * reconnecting, saving settings, the tray icon, the Return key and the ways to quit. Each test
 * creates a MessageRecorder and then a new dialog, which reads setting.json and connects while it
 * is being built, so a test that wants a failed start changes that file first. init() writes a
 * good settings file again before each test, but the database tables are filled only once. A test
 * that adds rows which others could notice has to delete them itself. Widgets are found by object
 * name, so the names are part of what is tested.
 */
#include "accessible_names.h"
#include "chat_endpoint.h"
#include "client_fixture.h"
#include "connection_settings.h"
#include "database_connection.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUdpSocket>

using clientfixture::child;
using testsupport::Account;

namespace {

// These widgets are enabled exactly while the database is connected. verifyConnectionState()
// checks them in both directions, so a widget added here must also be disabled when the connection
// is lost.
const QStringList kConnectionWidgets = {
    QStringLiteral("pushButton_SendMessage"),       QStringLiteral("pushButton_Send_Service_Request"),
    QStringLiteral("tableView"),                    QStringLiteral("plainTextEdit_Issue_Description"),
    QStringLiteral("plainTextEdit_Send_Messages"),
};

// Points the settings file at a port nobody listens on.
void writeClosedPortSettings(const QString &folder)
{
    // Listening on a system-chosen port tells its number, and closing it again means a connection
    // attempt is refused. Login, password and TLS settings stay the real ones, so the port is the
    // single reason for the failure.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    QFile file(folder + QStringLiteral("/setting.json"));
    // Truncating replaces the good file that init() wrote, and the next init() puts it back.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(quillon::serializeConnectionSettings(QStringLiteral("127.0.0.1"),
                                                    testsupport::dbEnv().clientPassword,
                                                    QString::number(port), testsupport::dbEnv().clientUser,
                                                    testsupport::tlsSettings()));
}

// A port of our own for the chat socket, so the bind line does not depend on who holds 8686.
quint16 freeChatPort()
{
    // Port 0 asks the system for an unused port, and the probe frees it again when the function
    // returns.
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Compares the three places that show the connection state: the status button's icon, its tooltip
// and the enabled state of the widgets listed above. A failed check ends this helper and marks the
// test as failed, but the calling test carries on with its next line.
void verifyConnectionState(const QuillonClientDialog &dialog, bool connected)
{
    auto *status = child<QPushButton>(dialog, QStringLiteral("pushButton_DB_Connect_Status"));
    QVERIFY(status);
    QVERIFY(clientfixture::showsIcon(status->icon(), connected ? QStringLiteral(":/Icon/connect2.png")
                                                               : QStringLiteral(":/Icon/disconnect.png")));
    // The tooltips are compared letter by letter, spelling included, so a change of wording in the
    // dialog has to be repeated here.
    QCOMPARE(status->toolTip(),
             connected ? QStringLiteral("Sucess to connected database server!")
                       : QStringLiteral("Sorry, failure to connect database server! pls check database server or network"));
    for (const QString &name : kConnectionWidgets) {
        auto *widget = child<QWidget>(dialog, name);
        QVERIFY(widget);
        // QVERIFY2 puts the widget's name in the failure message, which a plain comparison of two
        // booleans inside a loop would not show.
        QVERIFY2(widget->isEnabled() == connected, qPrintable(name));
    }
}

} // namespace

class TestClientDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Folder that holds setting.json, as returned by writeSettingsFolder(). It is set anew before
    // each test.
    QString settingsFolder;

    // Returns the raw bytes instead of parsed values, so a refused save can be shown to have left
    // the file untouched down to its formatting. A file that cannot be opened gives an empty
    // array.
    QByteArray settingsFileBytes() const
    {
        QFile file(settingsFolder + QStringLiteral("/setting.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // Prepares the data shared by the whole run. The tables are not reset between tests, so later
    // checks build on these rows: two issue types, and the department Finance for the test user.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // This name must equal the employeeName inserted below, because the dialog finds the
        // department through it. It has to be set before the first dialog is built.
        qputenv("USERNAME", "dialog.tester");
        quillon::chat::setChatPortOverride(freeChatPort());
        testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("ChatList"), QStringLiteral("Employee"),
                                  QStringLiteral("issueType"), QStringLiteral("News"), QStringLiteral("Training")});
        QVERIFY(testsupport::adminExec(QStringLiteral("INSERT INTO issueType (issueType) VALUES ('Printer'), ('Network')")));
        QVERIFY(testsupport::adminExec(
            QStringLiteral("INSERT INTO Employee (employeeName, employeeDepartment) VALUES ('dialog.tester', 'Finance')")));
    }

    void cleanupTestCase() { quillon::chat::setChatPortOverride(0); }

    // Some tests save settings or point the file at a closed port, so each test starts from a
    // newly written file. The warning guard is also set here because Qt forgets it after each test
    // function.
    void init()
    {
        settingsFolder = testsupport::writeSettingsFolder(dir.path(), Account::Client);
        clientfixture::failOnUnboundSlots();
    }

    void windowAndPages()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Quillon Client    Ver 2.5"));
        QCOMPARE(dialog.size(), QSize(862, 707));
        QCOMPARE(dialog.font().pointSize(), 12);
        QVERIFY(clientfixture::showsIcon(dialog.windowIcon(), QStringLiteral(":/Icon/bird2.png")));
        QVERIFY(dialog.isWindow());
        QVERIFY(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(dialog.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        // Maximise and context help must be absent, while close and minimise are required above.
        // Minimising is what sends the window to the tray.
        QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));

        auto *stack = child<QStackedWidget>(dialog, QStringLiteral("stackedWidget"));
        QVERIFY(stack);
        QStringList pages;
        for (int i = 0; i < stack->count(); ++i)
            pages << stack->widget(i)->objectName();
        // Comparing the whole list checks the order as well as the names, and fails if a page is
        // added or removed.
        QCOMPARE(pages, QStringList({"page_SendMessage", "page_Chat", "page_News", "page_Trainning",
                                     "page_Information", "page_Settings"}));
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page_Chat"));
        QVERIFY(recorder.boxes.isEmpty());
    }

    // A screen reader can name every control of every page.
    void everyControlIsNamed()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        // The helper returns the offending widgets, so the failure message can list them together
        // instead of stopping at the first.
        const QStringList unnamed = testsupport::unnamedControls(&dialog);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        // Here a trap is a widget that takes Tab as text instead of passing the focus on, which
        // would hold a keyboard user inside it.
        const QStringList traps = testsupport::tabTraps(&dialog);
        QVERIFY2(traps.isEmpty(), qPrintable(QStringLiteral("Tab is typed into ") + traps.join(QStringLiteral(", "))));
    }

    // Texts, tooltips and icons the form must carry; a missing or renamed widget fails here.
    void formTexts_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("icon");
        // A null string and an empty one mean different things in the text column. Null skips the
        // text check, as for tableView_News, while "" demands an empty text, as for
        // label_ChatWithName.
        const QString none;
        // The object name doubles as the row name, so a failure points straight at the widget. A
        // tooltip or icon left out stays null, and formTexts() then skips that check.
        const auto row = [](const char *object, const QString &text, const QString &tip = {}, const QString &icon = {}) {
            QTest::newRow(object) << QString::fromLatin1(object) << text << tip << icon;
        };
        row("pushButton_Service", "SERVICE");
        row("pushButton_Chat", "CHAT ONLINE");
        row("pushButton_News", "NEWS");
        row("pushButton_Trainning", "TRAINNING");
        row("pushButton_Information", "INFORMATION");
        row("pushButton_Exit", "E X I T");
        row("pushButton_DB_Connect_Status", "Connect DB");
        row("pushButton_Settings", "Settings", none, ":/Icon/settings2.png");
        // service request page
        row("groupBox_2", "Service Request");
        row("label_9", "HostName:");
        row("label", "UserName:");
        row("label_3", "Case Type:");
        row("label_10", "IP   Address:");
        row("label_2", "Department:");
        row("label_11", "Case Level:");
        row("label_4", "Case Request Description:");
        row("label_6", "Open Cases List:");
        // The leading space belongs to the caption and is compared too; the same goes for the
        // other captions that start with one.
        row("pushButton_Send_Service_Request", " SEND REQUEST", none, ":/Icon/message.png");
        // chat page and contacts part
        row("groupBox_Chat", "Chat Window");
        // The colon here is the full-width character, not the ASCII one, and the same is true of
        // label_19. This file has to stay UTF-8 encoded for the comparison to work.
        row("label_20", "Messages：");
        row("label_ChatWith", "Chat With:");
        row("label_ChatWithName", "");
        // Plain text edits and tables carry a null text, because formTexts() has no branch that
        // reads one from them and would fail the row.
        row("plainTextEdit_Chat_Messages", none, "Right mouse click, you can choose copy or delete all messages!");
        row("label_21", "Send Message:");
        row("pushButton_SendMessage", " SEND MESSAGE", none, ":/Icon/sendmessage.png");
        row("label_19", "Contacts List：");
        row("tableView_HelpDesk_Contact", none,
            "The contact list will auto update every 10 minutes, you can click \"REFRESH LIST\" button to manually update it.");
        row("lineEdit_Chat_Search", "");
        row("pushButton_Chat_Search", " SEARCH", none, ":/Icon/search2.png");
        row("pushButton_Chat_RefreshList", " REFRESH LIST", none, ":/Icon/connect2.png");
        row("pushButton_Chat_UpdateIP", " UPDATE IP", none, ":/Icon/btn_ok.png");
        // news and training
        row("label_7", "NEWS Filter:");
        row("lineEdit_News_Search", "");
        row("pushButton_News_Search", " SEARCH");
        row("pushButton_News_Clear", "CLEAR", none, ":/Icon/btn_close.png");
        row("tableView_News", none, "Double click on the row then automatic open hyperlink...");
        row("label_5", "TRAINING Filter:");
        row("lineEdit_Trainning_Search", "");
        row("pushButton_Trainning_Search", " SEARCH");
        row("pushButton_Training_Clear", "CLEAR", none, ":/Icon/btn_close.png");
        row("tableView_Trainning", none, "Double click on the row then automatic open hyperlink...");
        // about and settings
        row("label_8", "About:");
        row("groupBox_Settings", "Settings");
        row("label_12", "Server IP:");
        row("label_14", "Login Name:");
        row("label_13", "Server Port:");
        row("label_15", "Login Password:");
        row("pushButton_Settings_Save", "S A V E");
        row("pushButton_Settings_Exit", "B A C K");
    }
    void formTexts()
    {
        QFETCH(QString, object);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        QFETCH(QString, icon);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        auto *widget = child<QWidget>(dialog, object);
        QVERIFY(widget);
        if (!text.isNull()) {
            QString shown;
            // Each kind of widget keeps its visible text in a different property. A row with a
            // text for any other kind ends in QFAIL, so a check cannot be skipped unnoticed.
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                shown = button->text();
            else if (auto *label = qobject_cast<QLabel *>(widget))
                shown = label->text();
            else if (auto *box = qobject_cast<QGroupBox *>(widget))
                shown = box->title();
            else if (auto *edit = qobject_cast<QLineEdit *>(widget))
                shown = edit->text();
            else
                QFAIL("widget kind without a text");
            QCOMPARE(shown, text);
        }
        if (!toolTip.isEmpty()) {
            // Qt breaks long tooltips into lines only when they are rich text, so the markup is
            // required here. It is then stripped so that the table can hold plain wording.
            QVERIFY(Qt::mightBeRichText(widget->toolTip()));
            QCOMPARE(clientfixture::plainText(widget->toolTip()), toolTip);
        }
        // The cast succeeds for buttons alone, so only rows that name a button may carry an icon.
        if (!icon.isEmpty())
            QVERIFY(clientfixture::showsIcon(qobject_cast<QAbstractButton *>(widget)->icon(), icon));
    }

    void formDetails()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        // Qt shows the placeholder while no entry is selected, which is the state
        // startUpFillsServicePage() checks with index -1.
        for (const char *name : {"comboBox_IssueType", "comboBox_IssueLevel"})
            QCOMPARE(child<QComboBox>(dialog, QString::fromLatin1(name))->placeholderText(), QStringLiteral("Select..."));
        for (const char *name : {"lineEdit_HostName", "lineEdit_UserName", "lineEdit_IPAddress"})
            QVERIFY(child<QLineEdit>(dialog, QString::fromLatin1(name))->isReadOnly());
        // The department can be edited, unlike the three fields above.
        QVERIFY(!child<QLineEdit>(dialog, QStringLiteral("lineEdit_DepartMent"))->isReadOnly());
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_Settings_Password"))->echoMode(), QLineEdit::Password);
        // alignment() returns a set of flags, so the horizontal part is tested with a mask and the
        // vertical part is left open.
        QVERIFY(child<QGroupBox>(dialog, QStringLiteral("groupBox_Settings"))->alignment() & Qt::AlignHCenter);

        auto *cases = child<QTableView>(dialog, QStringLiteral("tableView"));
        QCOMPARE(cases->maximumHeight(), 260);
        QCOMPARE(cases->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(cases->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!cases->wordWrap());

        auto *picture = child<QLabel>(dialog, QStringLiteral("label_22"));
        QVERIFY(picture->hasScaledContents());
        QCOMPARE(picture->maximumSize(), QSize(20, 20));
        QVERIFY(!picture->pixmap().isNull());
        QVERIFY(!child<QLabel>(dialog, QStringLiteral("label_18"))->pixmap().isNull());
        // The colour is looked for as text in the style sheet, so the same colour written in
        // another notation would fail.
        QVERIFY(child<QLabel>(dialog, QStringLiteral("label_ChatWithName"))->styleSheet().contains(QStringLiteral("117, 84, 202")));
        QVERIFY(child<QTextBrowser>(dialog, QStringLiteral("textBrowser")));
        for (const char *name : {"plainTextEdit_Chat_Messages", "plainTextEdit_Send_Messages", "comboBox_Chat_UpdateIP"})
            QVERIFY(child<QWidget>(dialog, QString::fromLatin1(name)));
        // Qt's standard context menu offers Delete only in an editable box, and the tooltip
        // promises that messages can be deleted by right click.
        QVERIFY(!child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Chat_Messages"))->isReadOnly());
    }

    // Follows Qt's focus chain from the first field and notes the expected widgets in the order
    // they are met. Other widgets in between are passed over, so the test fixes the relative order
    // and not direct neighbours.
    void serviceTabOrder()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        const QStringList expected = {"lineEdit_HostName", "lineEdit_IPAddress", "lineEdit_UserName",
                                      "lineEdit_DepartMent", "comboBox_IssueType", "comboBox_IssueLevel",
                                      "plainTextEdit_Issue_Description", "tableView",
                                      "pushButton_Send_Service_Request"};
        QStringList seen;
        QWidget *widget = child<QWidget>(dialog, expected.first());
        // The focus chain is a ring, so it never ends by itself. The loop stops once the nine
        // names are found, or after 500 steps if one is not in the chain.
        for (int guard = 0; widget && guard < 500 && seen.size() < expected.size(); ++guard) {
            if (expected.contains(widget->objectName()) && !seen.contains(widget->objectName()))
                seen << widget->objectName();
            widget = widget->nextInFocusChain();
        }
        QCOMPARE(seen, expected);
    }

    void navigation_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("page");
        QTest::newRow("service") << "pushButton_Service" << "page_SendMessage";
        QTest::newRow("chat") << "pushButton_Chat" << "page_Chat";
        QTest::newRow("news") << "pushButton_News" << "page_News";
        QTest::newRow("training") << "pushButton_Trainning" << "page_Trainning";
        QTest::newRow("information") << "pushButton_Information" << "page_Information";
        QTest::newRow("settings") << "pushButton_Settings" << "page_Settings";
    }
    void navigation()
    {
        QFETCH(QString, button);
        QFETCH(QString, page);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        auto *stack = child<QStackedWidget>(dialog, QStringLiteral("stackedWidget"));
        // The dialog opens on the chat page, so the "chat" row would pass even with a dead button.
        // Going to the information page first makes that click count.
        child<QPushButton>(dialog, QStringLiteral("pushButton_Information"))->click();
        child<QPushButton>(dialog, button)->click();
        QCOMPARE(stack->currentWidget()->objectName(), page);
        QVERIFY(recorder.boxes.isEmpty());
    }

    void startUpFillsServicePage()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        QVERIFY(recorder.boxes.isEmpty());
        verifyConnectionState(dialog, true);
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_UserName"))->text(), QStringLiteral("dialog.tester"));
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_HostName"))->text(), QHostInfo::localHostName());
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_DepartMent"))->text(), QStringLiteral("Finance"));
        auto *types = child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType"));
        auto *levels = child<QComboBox>(dialog, QStringLiteral("comboBox_IssueLevel"));
        // The two types are the rows inserted by initTestCase(). Index -1 below means that nothing
        // is chosen for the user in advance.
        QCOMPARE(types->count(), 2);
        QCOMPARE(types->currentIndex(), -1);
        QCOMPARE(levels->count(), 4);
        QCOMPARE(levels->currentIndex(), -1);
    }

    // Started with the server unreachable: one warning, the disconnected look, empty
    // lists; "Connect DB" with good settings brings everything back.
    void disconnectedStartThenReconnect()
    {
        // This has to come before the dialog is built, because the dialog connects in its
        // constructor.
        writeClosedPortSettings(settingsFolder);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        // One lost connection gives one warning. The lookups that fail after it, such as
        // department and issue types, must not add boxes of their own.
        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Database Error"));
        QCOMPARE(ownWords(recorder.lastText()), QStringLiteral("Could not connect to database server, pls check your connection..."));
        QCOMPARE(recorder.boxes.first().kind, quillon::BoxKind::Warning);
        verifyConnectionState(dialog, false);
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_DepartMent"))->text(), QStringLiteral("No Department"));
        QCOMPARE(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType"))->count(), 0);
        // The page is still filled as far as it can be without the server.
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_UserName"))->text(), QStringLiteral("dialog.tester"));
        auto *messages = child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Chat_Messages"));
        // Binding the chat port needs no database, so it succeeds even though the address could
        // not be registered. Both lines are kept in a list that grows after the reconnect.
        const QString bound = QStringLiteral("**Succeeded bind port: %1**").arg(quillon::chat::chatPort());
        QStringList lines = {QStringLiteral("Sorry, update IP address failure, pls contact with IT."), bound};
        QCOMPARE(messages->toPlainText().split(QLatin1Char('\n')), lines);

        // The button reads the settings file again, so writing good settings is enough and no new
        // dialog is needed. Clearing the recorder limits the next check to the reconnect.
        testsupport::writeSettingsFolder(dir.path(), Account::Client);
        recorder.clear();
        // Leaves for the news page so that the jump to the service page after a successful
        // reconnect can be seen.
        child<QPushButton>(dialog, QStringLiteral("pushButton_News"))->click();
        child<QPushButton>(dialog, QStringLiteral("pushButton_DB_Connect_Status"))->click();
        QVERIFY(recorder.boxes.isEmpty());
        verifyConnectionState(dialog, true);
        QCOMPARE(child<QStackedWidget>(dialog, QStringLiteral("stackedWidget"))->currentWidget()->objectName(),
                 QStringLiteral("page_SendMessage"));
        QCOMPARE(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType"))->count(), 2);
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_DepartMent"))->text(), QStringLiteral("Finance"));
        // The reconnect registers and binds again, below what was there.
        lines << QStringLiteral("Your new IP address has been updated to server and all users will auto update in 10 minutes.")
              << bound;
        QCOMPARE(messages->toPlainText().split(QLatin1Char('\n')), lines);
    }

    // A failed "Connect DB" warns once, shows the disconnected look and keeps what the pages held.
    void failedReconnectKeepsPages()
    {
        // Starts connected, unlike the test before, so the pages already hold data when the
        // connection is lost. The two issue types and the department must survive, whereas a
        // disconnected start shows no types and "No Department".
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        verifyConnectionState(dialog, true);
        writeClosedPortSettings(settingsFolder);
        child<QPushButton>(dialog, QStringLiteral("pushButton_DB_Connect_Status"))->click();
        QCOMPARE(ownWords(recorder.texts()), QStringList{QStringLiteral("Could not connect to database server, pls check your connection...")});
        verifyConnectionState(dialog, false);
        // The failed attempt also drops the old connection; the dialog does not fall back to the
        // one that worked.
        QVERIFY(!quillon::isDatabaseConnected());
        QCOMPARE(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType"))->count(), 2);
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_DepartMent"))->text(), QStringLiteral("Finance"));
    }

    void reconnectRefillsListsAndKeepsAboutOnce()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        // Added after the dialog has loaded its two types, so the new entry can only appear
        // through a reload.
        QVERIFY(testsupport::adminExec(QStringLiteral("INSERT INTO issueType (issueType) VALUES ('Phone')")));
        auto *reconnect = child<QPushButton>(dialog, QStringLiteral("pushButton_DB_Connect_Status"));
        // Two clicks tell refilling from appending: a list that is never cleared would hold 2 + 3
        // + 3 = 8 entries instead of 3. The about text would likewise appear more than once.
        reconnect->click();
        reconnect->click();
        // The row is deleted before the checks, because a failed check leaves the function at once
        // and the extra type would upset the counts in later tests.
        QVERIFY(testsupport::adminExec(QStringLiteral("DELETE FROM issueType WHERE issueType = 'Phone'")));
        QVERIFY(recorder.boxes.isEmpty());
        QCOMPARE(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType"))->count(), 3);
        const QString about = child<QTextBrowser>(dialog, QStringLiteral("textBrowser"))->toPlainText();
        QCOMPARE(about.count(QStringLiteral("About Quillon Software")), 1);
    }

    void aboutPageStructure()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        QTextDocument *document = child<QTextBrowser>(dialog, QStringLiteral("textBrowser"))->document();
        bool foundHeading = false;
        int justified = 0;
        // Walks the document paragraph by paragraph, since alignment is stored per block and
        // boldness per text fragment.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            if (block.text() == QLatin1String("About Quillon Software")) {
                foundHeading = true;
                QVERIFY(block.blockFormat().alignment() & Qt::AlignHCenter);
                QCOMPARE(block.begin().fragment().charFormat().fontWeight(), int(QFont::Bold));
            }
            // Empty paragraphs can be justified too, so they are left out of the count. The single
            // & binds tighter than &&, so the alignment mask is applied first.
            if (block.blockFormat().alignment() & Qt::AlignJustify && !block.text().isEmpty())
                ++justified;
        }
        QVERIFY(foundHeading);
        QVERIFY(justified >= 2);
    }

    void settingsPageOpensFilledAndGoesBack()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        auto *stack = child<QStackedWidget>(dialog, QStringLiteral("stackedWidget"));
        child<QPushButton>(dialog, QStringLiteral("pushButton_News"))->click();
        child<QPushButton>(dialog, QStringLiteral("pushButton_Settings"))->click();
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page_Settings"));
        // The expected values come from the same test environment that the settings file is
        // written from.
        const testsupport::DbEnv &env = testsupport::dbEnv();
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_Settings_IP"))->text(), env.host);
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_Settings_Port"))->text(), QString::number(env.port));
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_Settings_LoginName"))->text(), env.clientUser);
        auto *password = child<QLineEdit>(dialog, QStringLiteral("lineEdit_Settings_Password"));
        // The stored password is not loaded into the field, so it has to be typed again before
        // saving.
        QVERIFY(password->text().isEmpty());
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_Settings_CaFile"))->text(), env.tlsCa);
        QVERIFY(child<QCheckBox>(dialog, QStringLiteral("checkBox_Settings_VerifyName"))->isChecked());

        password->setText(QStringLiteral("typed"));
        child<QPushButton>(dialog, QStringLiteral("pushButton_Settings_Exit"))->click();
        // Back leads to the service page, not to the news page the user came from.
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page_SendMessage"));
        // Reopened: the typed password is still there, the loaded values are refilled.
        child<QPushButton>(dialog, QStringLiteral("pushButton_Settings"))->click();
        QCOMPARE(password->text(), QStringLiteral("typed"));
        QVERIFY(recorder.boxes.isEmpty());
    }

    void settingsSaveRefusesEmptyPassword()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        // Taken before the click, so that the comparison at the end shows the refusal wrote
        // nothing.
        const QByteArray before = settingsFileBytes();

        child<QPushButton>(dialog, QStringLiteral("pushButton_Settings"))->click();
        // The other fields are filled from the file when the page opens, so the empty password is
        // the one reason for the refusal.
        child<QPushButton>(dialog, QStringLiteral("pushButton_Settings_Save"))->click();
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Error"));
        QCOMPARE(recorder.lastText(), QStringLiteral("IP address or login name or password or port could not be empty!"));
        // A successful save starts the application again, so an empty list shows that the save
        // stopped early.
        QVERIFY(recorder.startedPrograms.isEmpty());
        QCOMPARE(settingsFileBytes(), before);
    }

    void settingsSaveWritesAsTypedAndRestarts()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        child<QPushButton>(dialog, QStringLiteral("pushButton_Settings"))->click();
        child<QLineEdit>(dialog, QStringLiteral("lineEdit_Settings_IP"))->setText(QStringLiteral("db.example.test"));
        // The spaces around the port must reach the file unchanged, as the check on portText
        // shows: saving does not trim.
        child<QLineEdit>(dialog, QStringLiteral("lineEdit_Settings_Port"))->setText(QStringLiteral(" 3307 "));
        child<QLineEdit>(dialog, QStringLiteral("lineEdit_Settings_LoginName"))->setText(QStringLiteral("someone"));
        // In memory this is pa'ss\word with one backslash. JSON has to escape a backslash, so this
        // value shows whether writing and reading undo each other.
        child<QLineEdit>(dialog, QStringLiteral("lineEdit_Settings_Password"))->setText(QStringLiteral("pa'ss\\word"));
        child<QCheckBox>(dialog, QStringLiteral("checkBox_Settings_VerifyName"))->setChecked(false);
        child<QPushButton>(dialog, QStringLiteral("pushButton_Settings_Save"))->click();

        QCOMPARE(recorder.lastTitle(), QStringLiteral("Success"));
        QCOMPARE(recorder.lastText(),
                 QStringLiteral("Your configuration were saved successful, The application will auto exit and auto restart again!"));
        // The restart launches the running executable itself, which here is the test program.
        QCOMPARE(recorder.startedPrograms, QStringList{QCoreApplication::applicationFilePath()});

        // The file is read back with the application's own parser, so the test checks values and
        // does not depend on the JSON layout.
        quillon::ConnectionSettings saved;
        QFile file(settingsFolder + QStringLiteral("/setting.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(quillon::parseConnectionSettings(file.readAll(), saved));
        QCOMPARE(saved.host, QStringLiteral("db.example.test"));
        QCOMPARE(saved.portText, QStringLiteral(" 3307 "));
        QCOMPARE(saved.userName, QStringLiteral("someone"));
        QCOMPARE(saved.password, QStringLiteral("pa'ss\\word"));
        // The CA file was not edited in the form, so the value loaded from the old file must be
        // carried over into the new one.
        QCOMPARE(saved.tls.caFile, testsupport::dbEnv().tlsCa);
        QVERIFY(!saved.tls.verifyHostName);
    }

    void settingsSaveRefusesUnreadableCaFile()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        const QByteArray before = settingsFileBytes();

        child<QPushButton>(dialog, QStringLiteral("pushButton_Settings"))->click();
        // A password is needed here, because otherwise the empty-field refusal would answer before
        // the CA file is looked at.
        child<QLineEdit>(dialog, QStringLiteral("lineEdit_Settings_Password"))->setText(QStringLiteral("pw"));
        child<QLineEdit>(dialog, QStringLiteral("lineEdit_Settings_CaFile"))->setText(QStringLiteral("setting.json"));
        child<QPushButton>(dialog, QStringLiteral("pushButton_Settings_Save"))->click();
        // The message repeats the path as it was typed, and comparing the whole list shows that no
        // second box follows.
        QCOMPARE(recorder.texts(), QStringList{QStringLiteral("The CA certificate file could not be read: setting.json")});
        QVERIFY(recorder.startedPrograms.isEmpty());
        QCOMPARE(settingsFileBytes(), before);
    }

    void minimiseHidesIntoOneTrayIcon()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Minimising twice would reveal a dialog that creates a new tray icon each time; the count
        // below must still be one.
        for (int round = 0; round < 2; ++round) {
            dialog.setWindowState(Qt::WindowMinimized);
            // Minimising must hide the window altogether, so that it leaves the task bar and
            // remains reachable through the tray.
            QVERIFY(!dialog.isVisible());
            dialog.showNormal();
            QVERIFY(dialog.isVisible());
        }
        // The search covers children of the dialog, so the tray icon must have the dialog as its
        // parent. That also ties its lifetime to the dialog.
        const auto icons = dialog.findChildren<QSystemTrayIcon *>();
        QCOMPARE(icons.size(), 1);
        QSystemTrayIcon *icon = icons.first();
        QVERIFY(icon->isVisible());
        QCOMPARE(icon->toolTip(), QStringLiteral("Quillon"));
        QVERIFY(clientfixture::showsIcon(icon->icon(), QStringLiteral(":/Icon/bird2.png")));
        QVERIFY(icon->contextMenu());
        const auto actions = icon->contextMenu()->actions();
        // The order matters beyond the look: closeAndTrayExitEndTheEventLoop() triggers the exit
        // entry by its position, 1.
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("Show Quillon"));
        QCOMPARE(actions.at(1)->text(), QStringLiteral("EXIT"));
        QVERIFY(clientfixture::showsIcon(actions.at(0)->icon(), QStringLiteral(":/Icon/bird2.png")));
        QVERIFY(clientfixture::showsIcon(actions.at(1)->icon(), QStringLiteral(":/Icon/bird.png")));

        // "Show Quillon" restores the hidden window.
        dialog.setWindowState(Qt::WindowMinimized);
        QVERIFY(!dialog.isVisible());
        actions.at(0)->trigger();
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.findChildren<QSystemTrayIcon *>().size(), 1);
    }

    // Single and double click bring the window back. A right click asks for the menu, so the
    // window must stay hidden, and a middle click does nothing.
    void trayActivation_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("restores");
        QTest::newRow("single click") << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
        QTest::newRow("right click") << int(QSystemTrayIcon::Context) << false;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
    }
    void trayActivation()
    {
        QFETCH(int, reason);
        QFETCH(bool, restores);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        dialog.show();
        dialog.setWindowState(Qt::WindowMinimized);
        QVERIFY(!dialog.isVisible());
        QSystemTrayIcon *icon = dialog.findChild<QSystemTrayIcon *>();
        QVERIFY(icon);
        // Emits the signal directly, since a test cannot click reliably in the desktop's tray
        // area. The number from the table is turned back into the enum here.
        emit icon->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(dialog.isVisible(), restores);
    }

    // Both the title-bar close and the tray's "EXIT" leave the event loop with 0.
    void closeAndTrayExitEndTheEventLoop_data()
    {
        QTest::addColumn<bool>("viaTray");
        QTest::newRow("close button") << false;
        QTest::newRow("tray EXIT") << true;
    }
    void closeAndTrayExitEndTheEventLoop()
    {
        QFETCH(bool, viaTray);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        dialog.show();
        dialog.setWindowState(Qt::WindowMinimized); // a tray icon exists in both cases
        dialog.showNormal();
        // A zero timer fires once the event loop is running. Closing before exec() would have no
        // effect on it, as a request to quit counts only for a running loop.
        QTimer::singleShot(0, &dialog, [&dialog, viaTray] {
            if (viaTray)
                dialog.findChild<QSystemTrayIcon *>()->contextMenu()->actions().at(1)->trigger();
            else
                dialog.close();
        });
        // Ends a loop that nobody leaves: after five seconds exec() returns 7, and the comparison
        // with 0 fails instead of the test hanging.
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(7); });
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    void exitButtonClosesDatabaseAndEndsProcess()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        QList<int> codes;
        // Replaces the real end of the process with a note of the exit code, because otherwise the
        // click would end the test program itself.
        QuillonClientDialog::setProcessEnder([&codes](int code) { codes << code; });
        // The second argument, false, asks for the connection without opening it. With the
        // default, the check after the click could reopen the closed database and hide the result.
        QVERIFY(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen());
        child<QPushButton>(dialog, QStringLiteral("pushButton_Exit"))->click();
        // The handler refers to the local list of codes, so it is removed before the checks, which
        // may leave the function early.
        QuillonClientDialog::setProcessEnder({});
        // One entry with the value 0 shows that the process end was requested exactly once and as
        // a success.
        QCOMPARE(codes, QList<int>{0});
        QVERIFY(!QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen());
    }

    // Return (with any modifier) is taken by the dialog; keypad Enter types a line break.
    void returnInSendBox_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("textAfter");
        // The text is still "hi" because no chat partner is chosen: the send is refused, the
        // message is kept and no line break is typed. The resulting box goes to the recorder.
        QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier) << "hi";
        QTest::newRow("shift+return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "hi";
        QTest::newRow("ctrl+return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << "hi";
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "hi\n";
    }
    void returnInSendBox()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, textAfter);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        auto *edit = child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Send_Messages"));
        edit->setPlainText(QStringLiteral("hi"));
        // setPlainText() leaves the cursor at the start. Without this move, keypad Enter would
        // give "\nhi" instead of "hi\n".
        edit->moveCursor(QTextCursor::End);
        QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(edit->toPlainText(), textAfter);
    }

    // Return in a text field must not press whichever button the dialog took as default.
    void returnInFieldsPressesNoButton_data()
    {
        // Each field is paired with the button that opens its page, since a field on a hidden page
        // cannot take the focus.
        QTest::addColumn<QString>("navButton");
        QTest::addColumn<QString>("field");
        QTest::newRow("department") << "pushButton_Service" << "lineEdit_DepartMent";
        QTest::newRow("news filter") << "pushButton_News" << "lineEdit_News_Search";
        QTest::newRow("training filter") << "pushButton_Trainning" << "lineEdit_Trainning_Search";
        QTest::newRow("contact search") << "pushButton_Chat" << "lineEdit_Chat_Search";
        QTest::newRow("settings password") << "pushButton_Settings" << "lineEdit_Settings_Password";
    }
    void returnInFieldsPressesNoButton()
    {
        QFETCH(QString, navButton);
        QFETCH(QString, field);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        QList<int> codes;
        // The exit button is one of those a dialog could press as its default, so the process end
        // is caught here and must not be requested.
        QuillonClientDialog::setProcessEnder([&codes](int code) { codes << code; });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        child<QPushButton>(dialog, navButton)->click();
        auto *stack = child<QStackedWidget>(dialog, QStringLiteral("stackedWidget"));
        QWidget *page = stack->currentWidget();
        auto *edit = child<QLineEdit>(dialog, field);
        edit->setFocus();
        // QDialog treats Return and keypad Enter alike when it looks for a default button, so both
        // keys are tried.
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
        // Detached before the checks, because the handler refers to a local list and a failed
        // check returns at once.
        QuillonClientDialog::setProcessEnder({});
        QVERIFY(codes.isEmpty());
        // These checks cover what a wrongly pressed button could do: close the window, change the
        // page, open a message box or restart the program.
        QVERIFY(dialog.isVisible());
        QCOMPARE(stack->currentWidget(), page);
        QVERIFY(recorder.boxes.isEmpty());
        QVERIFY(recorder.startedPrograms.isEmpty());
    }

    // Renders every page; QUILLON_SCREENSHOT_DIR keeps the pictures for a look.
    void pagesRender()
    {
        MessageRecorder recorder;
        // Inserted before the dialog is built, so the news page is drawn with a row in its table.
        QVERIFY(testsupport::adminExec(QStringLiteral(
            "INSERT INTO News (newsTitle, newsLinkAddress, newsReleaseBy, newsReleaseDate) VALUES "
            "('Mail server moves on Friday', 'http://127.0.0.1/news/1', 'IT', '2026-11-02 09:00:00')")));
        QuillonClientDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *stack = child<QStackedWidget>(dialog, QStringLiteral("stackedWidget"));
        const QString folder = qEnvironmentVariable("QUILLON_SCREENSHOT_DIR");
        for (int i = 0; i < stack->count(); ++i) {
            // Goes through the pages by index instead of by button, so a page added later is
            // rendered too.
            stack->setCurrentIndex(i);
            const QPixmap picture = dialog.grab();
            // The pixmap's size counts device pixels, so the two agree at a display scale of 1.
            QCOMPARE(picture.size(), dialog.size());
            // Pictures are written only when the variable is set. The page's object name goes into
            // the file name, as in client-page_News.png.
            if (!folder.isEmpty())
                QVERIFY(picture.save(folder + QStringLiteral("/client-") + stack->widget(i)->objectName()
                                     + QStringLiteral(".png")));
        }
        // Takes the news row out again, because the tables are otherwise not reset between tests.
        testsupport::resetTables({QStringLiteral("News")});
    }
};

// Creates the QApplication that the widgets need and runs the private slots in the order they are
// declared.
QTEST_MAIN(TestClientDialog)
#include "tst_client_dialog.moc"
