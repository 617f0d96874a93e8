/*
 * Runs the client dialog against a running database server and a loopback UDP port, then compares
 * what its widgets show with what a separate admin connection finds in the tables. The settings
 * file and the USERNAME variable must be in place before a dialog is built, because its
 * constructor already connects, registers the user in ChatList and fills the pages. A
 * MessageRecorder is created ahead of the dialog so that boxes raised during construction are
 * counted too. Tests press real buttons, read back the recorded boxes and views, and use table
 * snapshots to prove that a step wrote one row or nothing at all.
 */
#include "chat_endpoint.h"
#include "client_fixture.h"
#include "connection_settings.h"
#include "database_connection.h"
#include "hostile_text.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

using clientfixture::child;
using testsupport::Account;
using testsupport::adminExec;
using testsupport::adminRows;

namespace {

// The account name init puts into USERNAME; tests expect it back as employeeName in ChatList and
// Ticket.
const QString kUser = QStringLiteral("reliability.client");
// These texts are compared with what the dialog shows, character for character, so a change of
// wording in the dialog has to be made here as well.
const QString kSent = QStringLiteral("Your case request has been sent to Helpdesk, they will hand it ASAP!");
const QString kSendFailed = QStringLiteral(
    "Sorry, your case request sent failure, pls try push <ConnectDB> button or check your network or call Helpdesk directly!");
const QString kRegistered = QStringLiteral(
    "Your new IP address has been updated to server and all users will auto update in 10 minutes.");
const QString kUpdateIpFailed =
    QStringLiteral("Sorry, update IP address failure, pls try click <ConnectDB> button or contact with IT.");
// Shown when the registration done at start-up fails, while kUpdateIpFailed follows a failed press
// of the update button; the two differ only in their last words.
const QString kRegisterFailed = QStringLiteral("Sorry, update IP address failure, pls contact with IT.");
const QString kNoServer = QStringLiteral("Could not connect to database server, pls check your connection...");

// No single step may block for long, whatever the server does.
constexpr qint64 kStepLimitMs = 10000;

// Binding to port 0 lets the system pick an unused port. The probe's destructor releases it on
// return, which leaves the number free for the dialog to bind later.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Picks an entry the way the user does: the combo box's activated signal.
void choose(QComboBox *box, const QString &text)
{
    // findText gives -1 for a missing entry. The check then records a failure but returns from
    // this helper only, so the calling test carries on to its next statement.
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    // Setting the index in code does not emit activated, which Qt reserves for a user's choice, so
    // the signal is emitted by hand afterwards.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Reads one field from the rows the view's model holds, in display order. A view without a
// QSqlTableModel yields an empty list, the same result as a model without rows.
QStringList column(const QTableView *view, const QString &field)
{
    QStringList values;
    auto *model = qobject_cast<QSqlTableModel *>(view->model());
    if (!model)
        return values;
    for (int row = 0; row < model->rowCount(); ++row)
        values << model->record(row).value(field).toString();
    return values;
}

// Fills the request form and presses " SEND REQUEST".
void submitRequest(QuillonClientDialog &dialog, const QString &description)
{
    // Printer is one of the two issue types seedLookups inserts, so this choice depends on that
    // seeding.
    choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType")), QStringLiteral("Printer"));
    choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueLevel")), QStringLiteral("2"));
    child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))->setPlainText(description);
    // click() runs the connected slots before it returns, so callers can check boxes and tables
    // straight away. On a disabled button it does nothing.
    child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"))->click();
}

// The server is started again however the test ends, so later tests still have it.
struct ServerRestarter {
    bool stopped = false;
    // The flag takes the result of stopServer, so the destructor starts the server again only
    // after a stop that reported success.
    bool stop() { return stopped = testsupport::stopServer(); }
    bool start()
    {
        // Cleared before the attempt, so an explicit start is not followed by a second one from
        // the destructor.
        stopped = false;
        return testsupport::startServer();
    }
    // A failed QVERIFY or QCOMPARE returns early from the test function, and this destructor still
    // runs on that path.
    ~ServerRestarter()
    {
        if (stopped)
            testsupport::startServer();
    }
};

} // namespace

// Qt Test calls the private slots in declaration order, with init before each data row. A function
// ending in _data supplies the rows for the test of the same name.
class TestClientReliability : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Refreshed by init; unreachableAtStartThenReconnect uses it to find and overwrite
    // setting.json.
    QString settingsFolder;

    // Runs once for the whole class. init leaves issueType out of its reset, so the two entries
    // stay available to all the tests.
    void seedLookups()
    {
        testsupport::resetTables({QStringLiteral("issueType")});
        QVERIFY(adminExec(QStringLiteral("INSERT INTO issueType (issueType) VALUES ('Printer'), ('Network')")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Set before the first dialog exists, so the dialog and the datagrams sent in
        // chatNameFromDatagram use the same port.
        quillon::chat::setChatPortOverride(freeUdpPort());
        seedLookups();
    }
    void cleanupTestCase() { quillon::chat::setChatPortOverride(0); }

    // Undoes what earlier tests leave behind: a payload saved as settings, a closed port in
    // setting.json, a payload in USERNAME and rows in the five tables.
    void init()
    {
        settingsFolder = testsupport::writeSettingsFolder(dir.path(), Account::Client);
        qputenv("USERNAME", kUser.toUtf8());
        clientfixture::failOnUnboundSlots();
        testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("ChatList"), QStringLiteral("Employee"),
                                  QStringLiteral("News"), QStringLiteral("Training")});
    }

    // The payload as the desktop's account name (case owner, chat identity, department key)
    // and as department and description: registered, looked up, submitted and listed exactly.
    void requestFormStoresPayloadExactly_data() { hostiletext::addPayloadRows(); }
    void requestFormStoresPayloadExactly()
    {
        QFETCH(QString, payload);
        // Replaces the name init has just set, and must come before the dialog is built, since the
        // dialog takes its user from here.
        qputenv("USERNAME", payload.toUtf8());
        // The payload is bound twice, as name and as department, so the lookup has to find this
        // row by name and not the decoy's department.
        QVERIFY(adminExec(QStringLiteral("INSERT INTO Employee (employeeName, employeeDepartment) VALUES (?, ?), "
                                         "('decoy', 'Wrong department')"),
                          {payload, payload}));
        // Other people's open cases: an always-true or wildcard name must not reach them.
        QVERIFY(adminExec(QStringLiteral("INSERT INTO Ticket (employeeName, issueStatus, issueDescription, itEngineer) "
                                         "VALUES ('decoy', 'Open', 'not mine', 'UnOwned'), "
                                         "('', 'Open', 'nobody', 'UnOwned')")));

        MessageRecorder recorder;
        QuillonClientDialog dialog;
        QVERIFY(recorder.boxes.isEmpty());
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_UserName"))->text(), payload);
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_DepartMent"))->text(), payload);
        // Building the dialog registers the user. ChatList was emptied by init, so the one row
        // found is the dialog's own.
        QCOMPARE(adminRows(QStringLiteral("SELECT employeeName FROM ChatList")), (QList<QVariantList>{{payload}}));
        auto *openCases = child<QTableView>(dialog, QStringLiteral("tableView"));
        QVERIFY(column(openCases, QStringLiteral("employeeName")).isEmpty());

        // Taken after construction, so the ChatList row written at start-up does not count as a
        // change made by sending the request.
        const hostiletext::Snapshot before = hostiletext::snapshot();
        submitRequest(dialog, payload);
        QCOMPARE(recorder.texts(), QStringList{kSent});

        const hostiletext::Changes changes = hostiletext::changes(before, hostiletext::snapshot());
        // Changes are keyed by table name, so this shows that no table other than Ticket was
        // touched. The next two checks narrow it to one added row and none removed.
        QCOMPARE(changes.keys(), QStringList{QStringLiteral("Ticket")});
        QVERIFY(changes.value(QStringLiteral("Ticket")).removed.isEmpty());
        QCOMPARE(changes.value(QStringLiteral("Ticket")).added.size(), 1);
        // The two seeded cases are left out by their descriptions, so what remains is the
        // submitted one.
        const auto stored = adminRows(QStringLiteral(
            "SELECT employeeName, employeeDepartment, issueType, issueLevel, issueDescription, issueStatus, itEngineer "
            "FROM Ticket WHERE issueDescription NOT IN ('not mine', 'nobody')"));
        QCOMPARE(stored, (QList<QVariantList>{{payload, payload, "Printer", "2", payload, "Open", "UnOwned"}}));
        // The relisted open cases hold this user's case and nobody else's.
        QCOMPARE(column(openCases, QStringLiteral("issueDescription")), QStringList{payload});
    }

    // The payload typed into each search field finds the one entry holding it, never everything.
    void searchFieldsMatchOnlyThePayload_data() { hostiletext::addPayloadRows(); }
    void searchFieldsMatchOnlyThePayload()
    {
        QFETCH(QString, payload);
        // One title equals the payload and two do not, so a search that ignored its text would
        // list three rows instead of one.
        for (const QString &title : {payload, QStringLiteral("Plain title"), QStringLiteral("Other news")}) {
            QVERIFY(adminExec(QStringLiteral("INSERT INTO News (newsTitle, newsLinkAddress, newsReleaseDate) "
                                             "VALUES (?, 'http://127.0.0.1/n', NOW())"),
                              {title}));
            QVERIFY(adminExec(QStringLiteral("INSERT INTO Training (trainingTitle, trainingLinkAddress, "
                                             "trainingReleaseDate) VALUES (?, 'http://127.0.0.1/t', NOW())"),
                              {title}));
        }
        // With the dialog's own registration, ChatList holds four names: the payload, ann, bob and
        // reliability.client. The contact search must narrow these to one.
        QVERIFY(adminExec(QStringLiteral("INSERT INTO ChatList (employeeName, ipAddress) VALUES (?, '10.0.0.1'), "
                                         "('ann', '10.0.0.2'), ('bob', '10.0.0.3')"),
                          {payload}));

        MessageRecorder recorder;
        QuillonClientDialog dialog;
        const hostiletext::Snapshot before = hostiletext::snapshot();
        // The strings are object names passed to child, so their spelling, Trainning included, has
        // to match the widgets.
        const struct {
            const char *edit, *button, *view, *field;
        } searches[] = {
            {"lineEdit_News_Search", "pushButton_News_Search", "tableView_News", "newsTitle"},
            {"lineEdit_Trainning_Search", "pushButton_Trainning_Search", "tableView_Trainning", "trainingTitle"},
            {"lineEdit_Chat_Search", "pushButton_Chat_Search", "tableView_HelpDesk_Contact", "employeeName"},
        };
        for (const auto &search : searches) {
            child<QLineEdit>(dialog, QLatin1String(search.edit))->setText(payload);
            child<QPushButton>(dialog, QLatin1String(search.button))->click();
            // The view's name serves as the failure message, which tells the three searches apart.
            QVERIFY2(column(child<QTableView>(dialog, QLatin1String(search.view)), QLatin1String(search.field))
                         == QStringList{payload},
                     search.view);
        }
        QVERIFY(recorder.boxes.isEmpty());
        QVERIFY(hostiletext::changes(before, hostiletext::snapshot()).isEmpty());
    }

    // A claimed sender name is shown as sent and checked against the directory by value:
    // another contact at the same address never vouches for it, its own row does.
    void chatNameFromDatagram_data() { hostiletext::addPayloadRows(); }
    void chatNameFromDatagram()
    {
        QFETCH(QString, payload);
        // The decoy has the address the datagram will come from, so a check by address alone would
        // accept the payload's name and the mark would be missing.
        QVERIFY(adminExec(QStringLiteral("INSERT INTO ChatList (employeeName, ipAddress) VALUES ('decoy', '127.0.0.1')")));
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        auto *partner = child<QLabel>(dialog, QStringLiteral("label_ChatWithName"));
        auto *messages = child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Chat_Messages"));
        const hostiletext::Snapshot before = hostiletext::snapshot();

        QUdpSocket sender;
        const QByteArray datagram = quillon::chat::buildPayload(QStringLiteral("hello"), payload);
        sender.writeDatagram(datagram, QHostAddress::LocalHost, quillon::chat::chatPort());
        // The datagram is handled once the event loop runs, so the comparison is repeated until
        // the label changes or the wait runs out.
        QTRY_COMPARE(partner->text(), payload + quillon::chat::kUnverifiedMark);
        QVERIFY(messages->toPlainText().contains(QStringLiteral("[From ") + payload + quillon::chat::kUnverifiedMark));
        QVERIFY(hostiletext::changes(before, hostiletext::snapshot()).isEmpty());

        // The name and the address now stand in one row. The same bytes sent again must appear
        // without the mark, which shows that the directory is consulted anew for the second
        // datagram.
        QVERIFY(adminExec(QStringLiteral("INSERT INTO ChatList (employeeName, ipAddress) VALUES (?, '127.0.0.1')"),
                          {payload}));
        // Emptied so that the next match can come only from the second datagram.
        partner->clear();
        sender.writeDatagram(datagram, QHostAddress::LocalHost, quillon::chat::chatPort());
        QTRY_COMPARE(partner->text(), payload);
        QVERIFY(messages->toPlainText().endsWith(QStringLiteral("]: hello")));
        QVERIFY(recorder.boxes.isEmpty());
    }

    // The settings page: what is typed into each field is what the restarted program reads.
    void settingsFormKeepsPayloadExactly_data() { hostiletext::addPayloadRows(); }
    void settingsFormKeepsPayloadExactly()
    {
        QFETCH(QString, payload);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        child<QPushButton>(dialog, QStringLiteral("pushButton_Settings"))->click();
        // The port field gets the payload as well, so the port has to survive as text and is
        // compared through portText.
        for (const char *field : {"lineEdit_Settings_IP", "lineEdit_Settings_Port", "lineEdit_Settings_LoginName",
                                  "lineEdit_Settings_Password"})
            child<QLineEdit>(dialog, QLatin1String(field))->setText(payload);
        child<QPushButton>(dialog, QStringLiteral("pushButton_Settings_Save"))->click();
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Success"));
        // Saving restarts the client; the recorder notes the program that was started.
        QCOMPARE(recorder.startedPrograms.size(), 1);

        // The settings object is shared by the whole process, so it is blanked first; the values
        // compared below must then come from the saved file.
        quillon::connectionSettings() = {};
        quillon::loadConnectionSettings(quillon::Program::Client);
        const quillon::ConnectionSettings &loaded = quillon::connectionSettings();
        QCOMPARE(loaded.host, payload);
        QCOMPARE(loaded.portText, payload);
        QCOMPARE(loaded.userName, payload);
        QCOMPARE(loaded.password, payload);
    }

    // The server goes away under an open dialog and comes back. While it is away each step
    // reports once, in its own words, and writes nothing; once it is back the same steps
    // work again without "Connect DB" (the driver reconnects), and no case is lost or doubled.
    void serverRestartMidSession()
    {
        // Gives the news search a row to find once the server is back.
        QVERIFY(adminExec(QStringLiteral("INSERT INTO News (newsTitle, newsLinkAddress, newsReleaseDate) "
                                         "VALUES ('Before restart', 'http://127.0.0.1/n', NOW())")));
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        auto *messages = child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Chat_Messages"));
        auto *description = child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"));
        auto *contacts = child<QTableView>(dialog, QStringLiteral("tableView_HelpDesk_Contact"));
        auto *news = child<QTableView>(dialog, QStringLiteral("tableView_News"));
        QCOMPARE(column(contacts, QStringLiteral("employeeName")), QStringList{kUser});
        QVERIFY(recorder.boxes.isEmpty());
        QElapsedTimer step;
        // Text beyond ASCII: a session the driver brings back must still speak the same character set.
        const QString awayText = QStringLiteral("while the server is away: 打印机 Ünïcødé \U0001F5A8 'quoted'");

        // Declared after the dialog, so it is destroyed first: on an early exit the server is
        // running again before the dialog is torn down.
        ServerRestarter server;
        QVERIFY(server.stop());
        recorder.clear();
        messages->clear();

        step.start();
        submitRequest(dialog, awayText);
        QVERIFY(step.elapsed() < kStepLimitMs);
        QCOMPARE(recorder.texts(), QStringList{kSendFailed});
        // A failed send must leave the form filled, because the later retry presses the button
        // without typing anything.
        QCOMPARE(description->toPlainText(), awayText);

        step.restart();
        child<QPushButton>(dialog, QStringLiteral("pushButton_Chat_UpdateIP"))->click();
        child<QPushButton>(dialog, QStringLiteral("pushButton_Chat_RefreshList"))->click();
        child<QLineEdit>(dialog, QStringLiteral("lineEdit_News_Search"))->setText(QStringLiteral("restart"));
        child<QPushButton>(dialog, QStringLiteral("pushButton_News_Search"))->click();
        QVERIFY(step.elapsed() < kStepLimitMs);
        // An exact match, so refreshing contacts and searching news added no line of their own to
        // the chat pane.
        QCOMPARE(messages->toPlainText(), kUpdateIpFailed);
        // The one box is still the failed request's; the three later presses raised none.
        QCOMPARE(recorder.boxes.size(), 1);

        QVERIFY(server.start());
        // The failed request must not turn up later by itself, otherwise the retry below would
        // leave two cases.
        QCOMPARE(testsupport::adminScalar(QStringLiteral("SELECT COUNT(*) FROM Ticket")).toInt(), 0);
        recorder.clear();
        messages->clear();

        // The same form, sent again: one whole case.
        step.restart();
        child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"))->click();
        QVERIFY(step.elapsed() < kStepLimitMs);
        QCOMPARE(recorder.texts(), QStringList{kSent});
        // The last column is the result of IS NOT NULL, so the 1 expected below means that a
        // creation time was stored.
        QCOMPARE(adminRows(QStringLiteral("SELECT employeeName, issueType, issueLevel, issueDescription, issueStatus, "
                                          "itEngineer, issueCreateTime IS NOT NULL FROM Ticket")),
                 (QList<QVariantList>{{kUser, "Printer", "2", awayText, "Open", "UnOwned", 1}}));
        QCOMPARE(column(child<QTableView>(dialog, QStringLiteral("tableView")), QStringLiteral("issueDescription")),
                 QStringList{awayText});

        child<QPushButton>(dialog, QStringLiteral("pushButton_Chat_UpdateIP"))->click();
        QVERIFY(messages->toPlainText().endsWith(kRegistered));
        QCOMPARE(column(contacts, QStringLiteral("employeeName")), QStringList{kUser});
        // The search field still holds "restart", typed while the server was away, and that
        // matches part of "Before restart".
        child<QPushButton>(dialog, QStringLiteral("pushButton_News_Search"))->click();
        QCOMPARE(column(news, QStringLiteral("newsTitle")), QStringList{QStringLiteral("Before restart")});
        QCOMPARE(recorder.boxes.size(), 1);
        // The user was registered at start-up and again by the button, yet one row remains:
        // registering again does not add a second.
        QCOMPARE(testsupport::adminScalar(QStringLiteral("SELECT COUNT(*) FROM ChatList")).toInt(), 1);
    }

    // Started against a closed port: the one warning and the disconnected look; what the user
    // does meanwhile writes nothing and raises no further box; "Connect DB" with good settings
    // brings every page back, and the first case goes through whole.
    void unreachableAtStartThenReconnect()
    {
        // Listening briefly obtains a port number from the system; after close() nothing accepts
        // connections there, so the client's attempt is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        const testsupport::DbEnv &env = testsupport::dbEnv();
        {
            // Overwrites the good settings from init. The inner block ends the file's lifetime,
            // which flushes and closes it before the dialog reads it.
            QFile file(settingsFolder + QStringLiteral("/setting.json"));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(quillon::serializeConnectionSettings(env.host, env.clientPassword, QString::number(closedPort),
                                                            env.clientUser, testsupport::tlsSettings()));
        }
        QVERIFY(adminExec(QStringLiteral("INSERT INTO ChatList (employeeName, ipAddress) VALUES ('ann', '10.0.0.2')")));
        // Taken before the dialog exists, so a registration written during start-up would show up
        // too. The admin connection still reaches the real server; only the client was given the
        // closed port.
        const hostiletext::Snapshot before = hostiletext::snapshot();

        MessageRecorder recorder;
        QElapsedTimer started;
        started.start();
        QuillonClientDialog dialog;
        QVERIFY(started.elapsed() < kStepLimitMs);
        QCOMPARE(ownWords(recorder.texts()), QStringList{kNoServer});
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Database Error"));
        auto *messages = child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Chat_Messages"));
        QVERIFY(messages->toPlainText().startsWith(kRegisterFailed));
        for (const char *name : {"pushButton_Send_Service_Request", "pushButton_SendMessage", "tableView",
                                 "plainTextEdit_Issue_Description", "plainTextEdit_Send_Messages"})
            QVERIFY2(!child<QWidget>(dialog, QLatin1String(name))->isEnabled(), name);

        // Drops the start-up text, so the pane can be compared with the button's message alone.
        messages->clear();
        child<QPushButton>(dialog, QStringLiteral("pushButton_Chat_UpdateIP"))->click();
        child<QLineEdit>(dialog, QStringLiteral("lineEdit_Chat_Search"))->setText(QStringLiteral("ann"));
        child<QPushButton>(dialog, QStringLiteral("pushButton_Chat_Search"))->click();
        child<QLineEdit>(dialog, QStringLiteral("lineEdit_Trainning_Search"))->setText(QStringLiteral("x"));
        child<QPushButton>(dialog, QStringLiteral("pushButton_Trainning_Search"))->click();
        QCOMPARE(messages->toPlainText(), kUpdateIpFailed);
        // Still the start-up warning, since the recorder has not been cleared; the update and both
        // searches added no box.
        QCOMPARE(recorder.boxes.size(), 1);
        QVERIFY(hostiletext::changes(before, hostiletext::snapshot()).isEmpty());

        // Puts the working settings back before the connect button is pressed.
        testsupport::writeSettingsFolder(dir.path(), Account::Client);
        recorder.clear();
        messages->clear();
        child<QPushButton>(dialog, QStringLiteral("pushButton_DB_Connect_Status"))->click();
        QVERIFY(recorder.boxes.isEmpty());
        QVERIFY(quillon::isDatabaseConnected());
        QVERIFY(child<QWidget>(dialog, QStringLiteral("pushButton_Send_Service_Request"))->isEnabled());
        QVERIFY(messages->toPlainText().startsWith(kRegistered));
        // The contact search field still says "ann", yet both names are expected: reconnecting
        // reloads the whole list, and the user's own row shows that registration ran again.
        QCOMPARE(column(child<QTableView>(dialog, QStringLiteral("tableView_HelpDesk_Contact")),
                        QStringLiteral("employeeName")),
                 (QStringList{QStringLiteral("ann"), kUser}));
        submitRequest(dialog, QStringLiteral("after reconnect"));
        QCOMPARE(recorder.texts(), QStringList{kSent});
        QCOMPARE(adminRows(QStringLiteral("SELECT employeeName, issueDescription FROM Ticket")),
                 (QList<QVariantList>{{kUser, "after reconnect"}}));
    }
};

// Supplies main with the application object widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestClientReliability)
#include "tst_client_reliability.moc"
