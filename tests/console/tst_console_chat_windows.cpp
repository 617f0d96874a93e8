/*
 * Runs the chat page of the engineer and manager consoles against a test database and real UDP
 * datagrams on this machine. A helper builds a window, carries out its sign-in and looks up
 * widgets by object name; the tests then type, click or emit signals and read the panes, the
 * contact list and the ChatList table. The chat port and the desktop name are process-wide, so
 * they are set once before a window exists. ChatList is emptied before a test or data row, because
 * the expected row counts include the row that sign-in itself adds.
 */
#include "chat_endpoint.h"
#include "console_settings.h"
#include "database_connection.h"
#include "engineerwindow.h"
#include "managerwindow.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QComboBox>
#include <QHostInfo>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlTableModel>
#include <QTableView>
#include <QTableWidget>
#include <QTextBlock>
#include <QUdpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quillon;

namespace {
// The chat page of one console window after sign-in.
struct ChatWindow {
    // Owns the window through the common base class, so one struct serves both consoles; deleting
    // through it works because QObject's destructor is virtual.
    std::unique_ptr<QMainWindow> window;
    bool manager = false;

    // The window is handed to the owning pointer before initAfterLogin() runs, and sign-in is
    // complete when the constructor returns. No user name is passed in: the tests expect the one
    // from the USERNAME variable.
    explicit ChatWindow(bool isManager) : manager(isManager)
    {
        if (manager) {
            auto *w = new ManagerWindow;
            window.reset(w);
            w->initAfterLogin();
        } else {
            auto *w = new EngineerWindow;
            window.reset(w);
            w->initAfterLogin();
        }
    }
    // Searches the whole child tree by object name and type. A miss returns null after a warning,
    // and init() turns that warning into a test failure, so the warning's wording and the pattern
    // there must change together.
    template<class T>
    T *get(const char *name) const
    {
        T *widget = window->findChild<T *>(QLatin1String(name));
        if (!widget)
            qWarning("missing widget %s", name);
        return widget;
    }
    QPlainTextEdit *privatePane() const { return get<QPlainTextEdit>("plainTextEdit_Chat_Messages"); }
    QPlainTextEdit *allPane() const { return get<QPlainTextEdit>("plainTextEdit_Chat_Messages_All"); }
    QPlainTextEdit *sendBox() const { return get<QPlainTextEdit>("plainTextEdit_Send_Messages"); }
    QLabel *peer() const { return get<QLabel>("label_ChatWithName"); }
    QTableWidget *chatList() const { return get<QTableWidget>("tableWidget_Engineer_ChatList"); }
    QTableView *contacts() const { return get<QTableView>("tableView_HelpDesk_Contact"); }
};

// Makes chat lines comparable by cutting out the clock time: "[From ann-10:02:33]: hi" becomes
// "[From ann]: hi". Empty text yields a list with one empty string, not an empty list.
QStringList withoutTimes(const QString &text)
{
    // The closing bracket is part of the match and is put back by the replacement, so a time
    // elsewhere in a message stays as it is.
    static const QRegularExpression time(QStringLiteral("-\\d\\d:\\d\\d:\\d\\d\\]"));
    QStringList lines = text.split('\n');
    for (QString &line : lines)
        line.replace(time, QStringLiteral("]"));
    return lines;
}

// Finds a contact by exact name in column 1 of the model. Returns -1 when the name is not listed,
// which gives an invalid index if passed on unchecked.
int rowOf(const QTableView *view, const QString &name)
{
    for (int row = 0; row < view->model()->rowCount(); ++row)
        if (view->model()->index(row, 1).data().toString() == name)
            return row;
    return -1;
}

// Binding to port 0 lets the system choose an unused port. The number is read while the probe is
// still bound; the socket closes on return, which leaves the port free for the console to bind.
quint16 freePort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}
} // namespace

// Qt Test finds the private slots through the meta-object: initTestCase() runs once, init() before
// each test function and data row, and a slot ending in _data supplies the rows for its namesake.
class TestConsoleChatWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Must precede the first window, since this name is what the sign-in report, the ChatList
        // row and echoed messages are expected to carry.
        qputenv("USERNAME", "console.chatter");
        // The tests send to chat::chatPort(), so the override keeps sender and console on the same
        // port.
        chat::setChatPortOverride(freePort());
        testsupport::useAccount(testsupport::Account::Console);
        MessageRecorder rec;
        QVERIFY(quillon::connectDatabase(quillon::Program::Console));
    }
    void cleanupTestCase() { chat::setChatPortOverride(0); }

    void init()
    {
        // Qt prints this warning when a slot named in the on_object_signal style finds no matching
        // object, which would otherwise leave a button silently dead.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QMetaObject::connectSlotsByName")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("missing widget")));
        testsupport::resetTables({"ChatList"});
    }

    // The two consoles word the report differently, with quotes around 10 for the manager only,
    // and pause for different lengths.
    void signInRegistersAndBinds_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QString>("registered");
        QTest::addColumn<int>("pause");
        QTest::newRow("engineer") << false
                                  << "Your new IP address has been updated to server and all users will auto update "
                                     "in 10 minutes."
                                  << 300;
        QTest::newRow("manager") << true
                                 << "Your new IP address has been updated to server and all users will auto update "
                                    "in '10' minutes."
                                 << 200;
    }
    void signInRegistersAndBinds()
    {
        QFETCH(bool, manager);
        QFETCH(QString, registered);
        QFETCH(int, pause);
        MessageRecorder rec;
        ChatWindow page(manager);
        const QString address = page.get<QComboBox>("comboBox_Chat_UpdateIP")->currentText();
        // Compares the whole pane, so an extra, missing or reordered line fails. The address is
        // taken from the combo box because it depends on the machine.
        QCOMPARE(page.privatePane()->toPlainText().split('\n'),
                 (QStringList{registered, "Local Hostname: " + QHostInfo::localHostName(),
                              "Login Username: console.chatter", "IP Address    : " + address,
                              "**Succeeded bind port: " + QString::number(chat::chatPort())
                                  + " at all IPv4 Addresses**"}));
        // The recorder was created before the window, so it has seen the pauses made during
        // sign-in.
        QVERIFY(rec.pauses.count(pause) >= 2);
        QCOMPARE(testsupport::adminRows("select employeeName, ipAddress from ChatList"),
                 (QList<QVariantList>{{"console.chatter", address}}));
        QVERIFY(rowOf(page.contacts(), "console.chatter") >= 0);
        QCOMPARE(page.chatList()->horizontalHeaderItem(0)->text(), QStringLiteral("Chat Name"));
        // The engineer's list must be read-only and the manager's must not: for the engineer both
        // sides are true, for the manager both are false.
        QCOMPARE(page.chatList()->editTriggers() == QAbstractItemView::NoEditTriggers, !manager);
    }

    // A message in, a reply out with Return, the chat list and (engineer) the replay.
    void conversation_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::newRow("engineer") << false;
        QTest::newRow("manager") << true;
    }
    void conversation()
    {
        QFETCH(bool, manager);
        MessageRecorder rec;
        QVERIFY(testsupport::adminExec("insert into ChatList(employeeName, ipAddress) values('ann', '127.0.0.1')"));
        ChatWindow page(manager);
        page.privatePane()->clear();

        QUdpSocket ann;
        // The wire format is the text, three slashes, then the sender's name. The tags in the text
        // show that the panes display it literally and do not render it.
        ann.writeDatagram(QStringLiteral("<b>printer</b> jammed///ann").toUtf8(), QHostAddress::LocalHost,
                          chat::chatPort());
        // Arrival needs the event loop, so this check retries; once the peer label has changed,
        // the panes and the list can be read directly.
        QTRY_COMPARE(page.peer()->text(), QStringLiteral("ann"));
        QCOMPARE(withoutTimes(page.privatePane()->toPlainText()), QStringList{"[From ann]: <b>printer</b> jammed"});
        QCOMPARE(withoutTimes(page.allPane()->toPlainText()), QStringList{"[From ann]: <b>printer</b> jammed"});
        QCOMPARE(page.chatList()->item(0, 0)->text(), QStringLiteral("ann"));
        QCOMPARE(page.chatList()->item(0, 1)->text(), QStringLiteral("127.0.0.1"));

        page.sendBox()->setPlainText(QStringLiteral("on my way"));
        // Return has to send the text and empty the box, not insert a line break.
        QTest::keyClick(page.sendBox(), Qt::Key_Return);
        QCOMPARE(page.sendBox()->toPlainText(), QString());
        QCOMPARE(withoutTimes(page.privatePane()->toPlainText()).last(), QStringLiteral("[To ann]: on my way"));
        // The reply went to ann's source address, this machine: it comes back under an unverified name.
        QTRY_COMPARE(withoutTimes(page.allPane()->toPlainText()).last(),
                     QStringLiteral("[From console.chatter (unverified)]: on my way"));
        // The echo arrived under another name, yet the open conversation must stay with ann.
        QCOMPARE(page.peer()->text(), QStringLiteral("ann"));

        // A marker text tells a replay from no action: a double-click replaces it for the engineer
        // and leaves it alone for the manager.
        page.privatePane()->setPlainText(QStringLiteral("kept"));
        emit page.chatList()->cellDoubleClicked(0, 0);
        if (manager) {
            QCOMPARE(page.privatePane()->toPlainText(), QStringLiteral("kept"));
        } else {
            // The replay holds both directions of the talk with ann but not the echo, which
            // belongs to the unverified name.
            QCOMPARE(withoutTimes(page.privatePane()->toPlainText()),
                     (QStringList{"Below are all chat messages with ann :", "", "[From ann]: <b>printer</b> jammed",
                                  "[To ann]: on my way"}));
        }
    }

    void contactDoubleClickChoosesPeer()
    {
        MessageRecorder rec;
        QVERIFY(testsupport::adminExec(
            "insert into ChatList(employeeName, ipAddress) values('ann', '127.0.0.1'), ('bob', 'no-address')"));
        ChatWindow page(false);
        QTableView *view = page.contacts();
        emit view->doubleClicked(view->model()->index(rowOf(view, "bob"), 1));
        QCOMPARE(page.peer()->text(), QStringLiteral("bob"));

        // bob's stored address is no address: the refusal is reported and nothing is shown as sent.
        page.sendBox()->setPlainText(QStringLiteral("hello"));
        page.get<QPushButton>("pushButton_Chat_SendMessage")->click();
        QVERIFY(page.privatePane()->toPlainText().split('\n').last().startsWith(
            "Sorry, failure to send message to bob (no-address)"));
        // A failed send keeps the typed text; the second click below relies on that to send the
        // same "hello" to ann.
        QCOMPARE(page.sendBox()->toPlainText(), QStringLiteral("hello"));

        emit view->doubleClicked(view->model()->index(rowOf(view, "ann"), 1));
        page.get<QPushButton>("pushButton_Chat_SendMessage")->click();
        QCOMPARE(withoutTimes(page.privatePane()->toPlainText()).last(), QStringLiteral("[To ann]: hello"));
        QTRY_VERIFY(page.allPane()->toPlainText().contains("console.chatter (unverified)"));
    }

    void contactSearchRefreshAndTimer_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::newRow("engineer") << false;
        QTest::newRow("manager") << true;
    }
    void contactSearchRefreshAndTimer()
    {
        QFETCH(bool, manager);
        MessageRecorder rec;
        // Sign-in adds console.chatter to these two rows, which is why the full list counts 3.
        QVERIFY(testsupport::adminExec(
            "insert into ChatList(employeeName, ipAddress) values('ann', '10.0.0.1'), ('a_b', '10.0.0.2')"));
        ChatWindow page(manager);
        auto *search = page.get<QLineEdit>("lineEdit_Chat_Search");
        // Expects exactly a_b to match. As an SQL wildcard the underscore would match all three
        // names, and with the blanks kept it would match none.
        search->setText(" _ ");
        page.get<QPushButton>("pushButton_Chat_Search")->click();
        QCOMPARE(page.contacts()->model()->rowCount(), 1);
        // Calls the slot by name instead of waiting for a timer; invokeMethod() returns false if
        // the window has no such method. The slot also has to drop the search filter.
        QVERIFY(QMetaObject::invokeMethod(page.window.get(), "autoUpdateContactList"));
        QCOMPARE(search->text(), QString());
        QCOMPARE(page.contacts()->model()->rowCount(), 3);

        search->setText("ann");
        page.get<QPushButton>("pushButton_Chat_Search")->click();
        QCOMPARE(page.contacts()->model()->rowCount(), 1);
        page.get<QPushButton>("pushButton_Chat_RefreshList")->click();
        QCOMPARE(search->text(), QString());
        QCOMPARE(page.contacts()->model()->rowCount(), 3);

        auto *timer = page.window->findChild<QTimer *>("timer_ContactList");
        QVERIFY(timer && timer->isActive());
    }

    void updateIpRebindsAndReports()
    {
        MessageRecorder rec;
        ChatWindow page(true);
        // Removes the row that sign-in has just written, so the button has to insert a row and
        // cannot pass by updating an existing one.
        testsupport::resetTables({"ChatList"});
        page.privatePane()->clear();
        page.get<QPushButton>("pushButton_Chat_UpdateIP")->click();
        const QStringList lines = page.privatePane()->toPlainText().split('\n');
        // Here the bind result is the fourth line and the registration report the last, whereas
        // sign-in puts the registration report first.
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines.at(3).startsWith("**Succeeded bind port: "));
        QCOMPARE(lines.at(4), QStringLiteral("Your new IP address has been updated to server and all users will auto "
                                             "update in '10' minutes."));
        // The row is back although there was none.
        QCOMPARE(testsupport::adminScalar("select count(*) from ChatList where employeeName = 'console.chatter'").toInt(),
                 1);
    }

    // A stored period of 0 runs the timer at ten minutes, and the report says so.
    void updateIpQuotesTheRunningPeriod_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::newRow("engineer") << false;
        QTest::newRow("manager") << true;
    }
    void updateIpQuotesTheRunningPeriod()
    {
        QFETCH(bool, manager);
        QTemporaryDir dir;
        // The override must be in place before the periods are written and the window is built, as
        // both use that folder.
        quillon::setSettingsDirectoryOverride(dir.path());
        quillon::RefreshPeriods periods;
        periods.contactList = 0;
        QVERIFY(quillon::writeRefreshPeriods(periods));
        MessageRecorder rec;
        ChatWindow page(manager);
        // Cleared once the window exists, so the click below reports without the temporary folder
        // in effect.
        quillon::setSettingsDirectoryOverride(QString());
        page.privatePane()->clear();
        page.get<QPushButton>("pushButton_Chat_UpdateIP")->click();
        // Both consoles use the quoted form for this button, although the engineer's sign-in
        // report has no quotes.
        QCOMPARE(page.privatePane()->toPlainText().split('\n').constLast(),
                 QStringLiteral("Your new IP address has been updated to server and all users will auto "
                                "update in '10' minutes."));
    }
};

// The tests create widgets, so the generated main() must set up a QApplication; the moc file is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestConsoleChatWindows)
#include "tst_console_chat_windows.moc"
