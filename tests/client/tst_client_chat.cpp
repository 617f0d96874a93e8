/*
 * Drives the chat page through real UDP datagrams on the loopback address, rows in the ChatList
 * table, and clicks or key presses on the dialog's widgets. Each test first creates a
 * MessageRecorder, which collects the message boxes, and then a Page, which builds a fresh dialog
 * that registers its user and binds the chat port at once. The port, the user name and the
 * settings folder are set once for the whole run, while ChatList is emptied before each test.
 * Contacts that a test needs are therefore inserted before its Page is built.
 */
#include "chat_endpoint.h"
#include "client_fixture.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QUdpSocket>

using clientfixture::child;
using testsupport::adminExec;
using testsupport::adminRows;

namespace {
const QString kRegistered = QStringLiteral(
    "Your new IP address has been updated to server and all users will auto update in 10 minutes.");

// Cuts the clock time out of message headers so that lines compare exactly: "[From ann-09:15:02]:
// hi" becomes "[From ann]: hi". Lines without such a time pass through unchanged.
QStringList withoutTimes(const QString &text)
{
    static const QRegularExpression time(QStringLiteral("-\\d\\d:\\d\\d:\\d\\d\\]"));
    QStringList lines = text.split('\n');
    for (QString &line : lines)
        line.replace(time, QStringLiteral("]"));
    return lines;
}

// Reads the format of the first fragment in the last line, so later colour changes in that line go
// unseen. An empty last line has no fragment, so call this after text has arrived.
QColor lastBlockColour(const QPlainTextEdit *box)
{
    return box->document()->lastBlock().begin().fragment().charFormat().foreground().color();
}

// Column 1 holds the employee name. The match is exact, and -1 means not listed.
int rowOf(const QTableView *view, const QString &name)
{
    for (int row = 0; row < view->model()->rowCount(); ++row)
        if (view->model()->index(row, 1).data().toString() == name)
            return row;
    return -1;
}

// Binding to port 0 lets the system pick an unused port. The probe gives it up on return, so the
// dialog can bind it afterwards.
quint16 freePort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}
} // namespace

class TestClientChat : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // The dialog must stay the first member: members are initialised in declaration order, and the
    // pointers below are looked up in it. The dialog owns those widgets, so they are valid only as
    // long as the Page.
    struct Page {
        QuillonClientDialog dialog;
        QPlainTextEdit *messages = child<QPlainTextEdit>(dialog, "plainTextEdit_Chat_Messages");
        QPlainTextEdit *sendBox = child<QPlainTextEdit>(dialog, "plainTextEdit_Send_Messages");
        QLabel *partner = child<QLabel>(dialog, "label_ChatWithName");
        QTableView *contacts = child<QTableView>(dialog, "tableView_HelpDesk_Contact");
        QPushButton *button(const char *name) { return child<QPushButton>(dialog, name); }
        QStringList lines() const { return withoutTimes(messages->toPlainText()); }
    };

private slots:
    // The user name must be in place before a dialog is built, because the tests expect it in
    // ChatList and in message headers.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        qputenv("USERNAME", "chat.tester");
        quillon::chat::setChatPortOverride(freePort());
        testsupport::writeSettingsFolder(dir.path(), testsupport::Account::Client);
    }
    void cleanupTestCase() { quillon::chat::setChatPortOverride(0); }
    // Qt drops failOnWarning patterns after each test function, so the guard is set again here.
    void init()
    {
        clientfixture::failOnUnboundSlots();
        testsupport::resetTables({"ChatList"});
    }

    void startUpRegistersBindsAndStartsTheTimer()
    {
        MessageRecorder rec;
        Page page;
        // At start-up the registration line comes before the bind line; the update button gives
        // the opposite order.
        QCOMPARE(page.messages->toPlainText().split('\n'),
                 (QStringList{kRegistered, "**Succeeded bind port: " + QString::number(quillon::chat::chatPort()) + "**"}));
        const QString address = child<QLineEdit>(page.dialog, "lineEdit_IPAddress")->text();
        // Comparing the whole result also proves that exactly one row was written.
        QCOMPARE(adminRows("select employeeName, ipAddress, computerName, Level from ChatList"),
                 (QList<QVariantList>{{"chat.tester", address, QHostInfo::localHostName(), 1}}));
        QVERIFY(rowOf(page.contacts, "chat.tester") >= 0);
        QCOMPARE(rec.pauses.mid(0, 2), (QList<int>{200, 200}));
        auto *timer = page.dialog.findChild<QTimer *>("timer_ContactList");
        QVERIFY(timer && timer->isActive());
        // 600000 ms is the 10 minutes promised in the registration message.
        QCOMPARE(timer->interval(), 600000);
        QCOMPARE(page.partner->text(), QString());
    }

    // The partner follows whoever wrote last; Return sends back to that address.
    void receiveThenReplyWithReturn()
    {
        MessageRecorder rec;
        QVERIFY(adminExec("insert into ChatList(employeeName, ipAddress) values('ann', '127.0.0.1'), ('bob', '10.0.0.2')"));
        Page page;
        page.messages->clear();

        QUdpSocket other;
        // The payload is the text, then "///", then the sender's name. The tags must show up
        // literally, and the second line gets no header of its own.
        other.writeDatagram(QStringLiteral("<b>hi</b>\nsecond line///ann").toUtf8(), QHostAddress::LocalHost,
                            quillon::chat::chatPort());
        // The datagram is only read once the event loop runs, so this check polls. The plain
        // checks after it rely on text and partner changing together.
        QTRY_COMPARE(page.partner->text(), QStringLiteral("ann"));
        QCOMPARE(page.lines(), (QStringList{"[From ann]: <b>hi</b>", "second line"}));
        QCOMPARE(lastBlockColour(page.messages), QColor(Qt::blue));

        // bob's name from an address that is not bob's: shown, but marked.
        other.writeDatagram(QByteArray("it is me///bob"), QHostAddress::LocalHost, quillon::chat::chatPort());
        QTRY_COMPARE(page.partner->text(), QStringLiteral("bob (unverified)"));
        QCOMPARE(page.lines().last(), QStringLiteral("[From bob (unverified)]: it is me"));

        page.sendBox->setPlainText(QStringLiteral("who are you?"));
        QTest::keyClick(page.sendBox, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(page.sendBox->toPlainText(), QString());
        QCOMPARE(page.lines().last(), QStringLiteral("[To bob (unverified)]: who are you?"));
        QCOMPARE(lastBlockColour(page.messages), QColor(Qt::darkRed));
        // It went to the source address, this machine, so it arrives here under this user's (unverified) name.
        QTRY_COMPARE(page.lines().last(), QStringLiteral("[From chat.tester (unverified)]: who are you?"));
        QVERIFY(rec.boxes.isEmpty());
    }

    // Without "///" there is no name to split off, so the whole payload counts as text.
    void datagramWithoutSeparatorIsShownAsUnknown()
    {
        MessageRecorder rec;
        Page page;
        page.messages->clear();
        QUdpSocket other;
        other.writeDatagram(QByteArray("stray bytes"), QHostAddress::LocalHost, quillon::chat::chatPort());
        QTRY_COMPARE(page.lines(), QStringList{"[From (unknown sender)]: stray bytes"});
    }

    // The empty text is refused before the missing partner, so the two warnings come in this
    // order. Keypad Enter must not send, which the unchanged count of two boxes shows.
    void sendNeedsTextAndPartner()
    {
        MessageRecorder rec;
        Page page;
        page.button("pushButton_SendMessage")->click();
        QCOMPARE(rec.lastText(), QStringLiteral("You could not send empty message out!"));
        page.sendBox->setPlainText(QStringLiteral("hello"));
        QTest::keyClick(page.sendBox, Qt::Key_Return);
        QCOMPARE(rec.lastText(),
                 QStringLiteral("Pls double click on the contact list to choose who are you want to talk first."));
        QCOMPARE(page.sendBox->toPlainText(), QStringLiteral("hello"));
        QTest::keyClick(page.sendBox, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(rec.boxes.size(), 2);
    }

    // The last part, 300, is above 255, so this is no IPv4 address. The failure is written into
    // the message box, no "[To carl" line appears, and the typed text stays for another try.
    void chosenContactWithBadAddressIsReported()
    {
        MessageRecorder rec;
        QVERIFY(adminExec("insert into ChatList(employeeName, ipAddress) values('carl', '10.0.0.300')"));
        Page page;
        emit page.contacts->doubleClicked(page.contacts->model()->index(rowOf(page.contacts, "carl"), 1));
        QCOMPARE(page.partner->text(), QStringLiteral("carl"));
        page.sendBox->setPlainText(QStringLiteral("hello"));
        page.button("pushButton_SendMessage")->click();
        QVERIFY(page.lines().last().startsWith("Sorry, failure to send message to carl (10.0.0.300)"));
        QVERIFY(!page.messages->toPlainText().contains("[To carl"));
        QCOMPARE(page.sendBox->toPlainText(), QStringLiteral("hello"));
    }

    void updateIpCreatesTheRowAndRebinds()
    {
        MessageRecorder rec;
        Page page;
        // Removing the row the dialog has just written forces the button to insert a new one
        // instead of updating it.
        testsupport::resetTables({"ChatList"});
        page.messages->clear();
        page.button("pushButton_Chat_UpdateIP")->click();
        QCOMPARE(page.messages->toPlainText().split('\n'),
                 (QStringList{"**Succeeded bind port: " + QString::number(quillon::chat::chatPort()) + "**", kRegistered}));
        QCOMPARE(testsupport::adminScalar("select count(*) from ChatList where employeeName = 'chat.tester'").toInt(), 1);
    }

    // The periodic reload lists everyone again but leaves the word in the field.
    void periodicReloadKeepsTheSearchWord()
    {
        MessageRecorder rec;
        QVERIFY(adminExec("insert into ChatList(employeeName, ipAddress) values('ann', '10.0.0.1')"));
        Page page;
        auto *search = child<QLineEdit>(page.dialog, "lineEdit_Chat_Search");
        search->setText("ann");
        page.button("pushButton_Chat_Search")->click();
        // The filter leaves ann alone; the reload below lists two, ann and the chat.tester row
        // written at start-up.
        QCOMPARE(page.contacts->model()->rowCount(), 1);
        // Calling the slot by name avoids a ten-minute wait, and the call returns false if the
        // slot is renamed.
        QVERIFY(QMetaObject::invokeMethod(&page.dialog, "autoUpdateContactList"));
        QCOMPARE(page.contacts->model()->rowCount(), 2);
        QCOMPARE(search->text(), QStringLiteral("ann"));
        page.button("pushButton_Chat_RefreshList")->click();
        QCOMPARE(search->text(), QString());
    }
};

QTEST_MAIN(TestClientChat)
#include "tst_client_chat.moc"
