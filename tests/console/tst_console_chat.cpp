/*
 * Exercises a console's chat without a console window: ConsolePageFixture supplies bare widgets
 * under the expected object names, and ConsoleChat works on them. Messages arrive either straight
 * through receive(), with the verified flag set by hand, or as real UDP datagrams on loopback that
 * go through the endpoint. The results are read from the two panes, the chat list table and
 * ConsoleChat's own history and sender maps. The port override must be in place before a test
 * binds, and since init() empties the ChatList table, a test that needs a known sender over UDP
 * inserts that row itself.
 */
#include "console_chat.h"
#include "database_connection.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextBlock>
#include <QUdpSocket>
#include <QtTest>

using namespace quillon;
using chat::ReceivedMessage;

namespace {
// The chat part of a console page, with the object names both console forms use.
struct ConsolePageFixture {
    // Must stay the first member: members are initialised in declaration order and the others take
    // its address as their parent. It also owns them, so its destructor deletes them and nothing
    // else may.
    QWidget window;
    QPlainTextEdit *privatePane = new QPlainTextEdit(&window);
    QPlainTextEdit *allPane = new QPlainTextEdit(&window);
    QLabel *peer = new QLabel(&window);
    QTableWidget *chatList = new QTableWidget(&window);
    QPlainTextEdit *sendBox = new QPlainTextEdit(&window);
    QComboBox *addresses = new QComboBox(&window);

    ConsolePageFixture()
    {
        privatePane->setObjectName("plainTextEdit_Chat_Messages");
        allPane->setObjectName("plainTextEdit_Chat_Messages_All");
        peer->setObjectName("label_ChatWithName");
        chatList->setObjectName("tableWidget_Engineer_ChatList");
        sendBox->setObjectName("plainTextEdit_Send_Messages");
        addresses->setObjectName("comboBox_Chat_UpdateIP");
        addresses->addItem(" 10.0.0.9 ");
    }
};

// Builds the payload and parses it again, so the tests use the same text form as a datagram. Note
// that buildPayload() takes the text before the name, the reverse of this helper. Verification is
// simply set, without consulting the directory.
ReceivedMessage message(const QString &name, const QString &text, const QString &from, bool verified = true)
{
    ReceivedMessage m;
    m.payload = chat::parsePayload(chat::buildPayload(text, name));
    m.sender = QHostAddress(from);
    m.verified = verified;
    return m;
}

// Turns "[From ann-12:34:56]: hi" into "[From ann]: hi". The result has one entry for each line of
// the pane, so a message of two lines gives two entries.
QStringList lineBodies(const QPlainTextEdit *pane)
{
    // Drop the "-hh:mm:ss" so lines compare whatever the clock says.
    static const QRegularExpression time(QStringLiteral("-\\d\\d:\\d\\d:\\d\\d\\]"));
    QStringList lines = pane->toPlainText().split('\n');
    for (QString &line : lines)
        line.replace(time, QStringLiteral("]"));
    return lines;
}

// Reads the colour of the first piece of text in the block. Blocks count from 0, one for each
// line, and the block must exist and hold text, as an empty one has no fragment to read.
QColor blockColour(const QPlainTextEdit *pane, int block)
{
    return pane->document()->findBlockByNumber(block).begin().fragment().charFormat().foreground().color();
}

// Gives each row as "name|address". Cells that were never filled have no item, so a spare row
// reads as "|" and not as a crash.
QStringList chatListRows(const QTableWidget *table)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *name = table->item(row, 0);
        const QTableWidgetItem *address = table->item(row, 1);
        rows << (name ? name->text() : QString()) + "|" + (address ? address->text() : QString());
    }
    return rows;
}

// Binding to port 0 lets the system choose an unused port. The probe closes when it goes out of
// scope, which frees the number for the chat to bind.
quint16 freePort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}
} // namespace

// The staff identity below is the console's own: its two strings appear in the start-up lines, and
// its name is what sent datagrams claim as their sender.
class TestConsoleChat : public QObject
{
    Q_OBJECT

    contacts::ChatIdentity staff{QStringLiteral("eng1"), QStringLiteral("desk-eng")};

private slots:
    void initTestCase()
    {
        // Set before any endpoint is bound, so the tests use a port of their own and do not meet a
        // console already running on this machine.
        chat::setChatPortOverride(freePort());
        // The account has to be chosen before the connection is opened on the lines below.
        testsupport::useAccount(testsupport::Account::Console);
        MessageRecorder rec;
        QVERIFY(quillon::connectDatabase(quillon::Program::Console));
    }
    void cleanupTestCase() { chat::setChatPortOverride(0); }
    // An empty directory before each test and data row keeps a sender placed by one test from
    // being recognised in the next.
    void init() { testsupport::resetTables({"ChatList"}); }

    void chatListSetUp_data()
    {
        QTest::addColumn<bool>("engineer");
        QTest::newRow("engineer") << true;
        QTest::newRow("manager") << false;
    }
    void chatListSetUp()
    {
        QFETCH(bool, engineer);
        ConsolePageFixture page;
        ConsoleChat chat(&page.window, engineer ? ConsoleChatProfile::engineer() : ConsoleChatProfile::manager(),
                         staff);
        chat.setUpChatList();
        QCOMPARE(page.chatList->columnCount(), 2);
        QCOMPARE(page.chatList->horizontalHeaderItem(0)->text(), QStringLiteral("Chat Name"));
        QCOMPARE(page.chatList->horizontalHeaderItem(1)->text(), QStringLiteral("IP Address"));
        QVERIFY(page.chatList->horizontalHeader()->stretchLastSection());
        QCOMPARE(page.chatList->horizontalHeader()->styleSheet(),
                 QStringLiteral("QHeaderView::section {color: blue;padding-left: 4px;font: bold;border: 1px solid "
                                "#6c6c6c;}"));
        // Comparing two bools checks both directions at once: the engineer's list must refuse
        // editing, and the manager's must not be set to refuse it.
        QCOMPARE(page.chatList->editTriggers() == QAbstractItemView::NoEditTriggers, engineer);
    }

    // The pause length is the one start-up difference between the profiles checked here; the lines
    // written are the same for both.
    void bindWritesStartUpLines_data()
    {
        QTest::addColumn<bool>("engineer");
        QTest::addColumn<int>("pause");
        QTest::newRow("engineer") << true << 300;
        QTest::newRow("manager") << false << 200;
    }
    void bindWritesStartUpLines()
    {
        QFETCH(bool, engineer);
        QFETCH(int, pause);
        MessageRecorder rec;
        ConsolePageFixture page;
        ConsoleChat chat(&page.window, engineer ? ConsoleChatProfile::engineer() : ConsoleChatProfile::manager(),
                         staff);
        chat.bindChatPort();
        QCOMPARE(page.privatePane->toPlainText().split('\n'),
                 (QStringList{"Local Hostname: desk-eng", "Login Username: eng1", "IP Address    : 10.0.0.9",
                              "**Succeeded bind port: " + QString::number(chat::chatPort())
                                  + " at all IPv4 Addresses**"}));
        // Each profile pauses twice while binding, so the engineer's list is 300, 300 and the
        // manager's 200, 200.
        QCOMPARE(rec.pauses, (QList<int>{pause, pause}));
    }

    // A, A, B: one row, then a spare empty row, which B then takes; a known sender's move updates its cell.
    void chatListRowRule()
    {
        ConsolePageFixture page;
        ConsoleChat chat(&page.window, ConsoleChatProfile::engineer(), staff);
        chat.setUpChatList();
        chat.receive(message("ann", "1", "10.0.0.1"));
        QCOMPARE(chatListRows(page.chatList), QStringList{"ann|10.0.0.1"});
        chat.receive(message("ann", "2", "10.0.0.1"));
        // The repeat from a known sender adds the empty row. The next new name fills that row and
        // does not append another, which is why bob's arrival leaves the table at two rows.
        QCOMPARE(chatListRows(page.chatList), (QStringList{"ann|10.0.0.1", "|"}));
        chat.receive(message("bob", "3", "10.0.0.2"));
        QCOMPARE(chatListRows(page.chatList), (QStringList{"ann|10.0.0.1", "bob|10.0.0.2"}));
        chat.receive(message("ann", "4", "10.0.0.7"));
        QCOMPARE(chatListRows(page.chatList), (QStringList{"ann|10.0.0.7", "bob|10.0.0.2", "|"}));
        QCOMPARE(chat.chatSenders.value("ann"), QStringLiteral("10.0.0.7"));
        // A row index counted from 0: ann has row 0 and bob row 1, so the next new sender goes
        // into the spare row 2.
        QCOMPARE(chat.chatListNextRow, 2);
    }

    void allMessagesColourChangesWithTheSender()
    {
        ConsolePageFixture page;
        ConsoleChat chat(&page.window, ConsoleChatProfile::manager(), staff);
        // Each colour picked is taken off this list, so its size tells how many picks were made.
        // The source below holds it by reference, so it must live as long as messages are
        // received.
        QList<QColor> palette{Qt::red, Qt::green, Qt::magenta, Qt::cyan};
        chat.setColourSource([&] { return palette.takeFirst(); });
        // An empty name is no change from the empty start: the pane's colour stays as it is.
        chat.receive(message("", "0", "10.0.0.9"));
        // Still four colours, so the unnamed message caused no pick.
        QCOMPARE(palette.size(), 4);
        chat.receive(message("ann", "1", "10.0.0.1"));
        chat.receive(message("ann", "2", "10.0.0.1"));
        chat.receive(message("bob", "3", "10.0.0.2"));
        chat.receive(message("ann", "4", "10.0.0.1"));
        // Block 0 is the unnamed message, so ann's two lines are 1 and 2 and share red. Bob's gets
        // green, and ann's return counts as a change again, so she gets magenta and not her
        // earlier red.
        QCOMPARE(blockColour(page.allPane, 1), QColor(Qt::red));
        QCOMPARE(blockColour(page.allPane, 2), QColor(Qt::red));
        QCOMPARE(blockColour(page.allPane, 3), QColor(Qt::green));
        QCOMPARE(blockColour(page.allPane, 4), QColor(Qt::magenta));
        QCOMPARE(chat.lastAllMessagesSender, QStringLiteral("ann"));
    }

    void randomColoursStayInRange()
    {
        ConsolePageFixture page;
        ConsoleChat chat(&page.window, ConsoleChatProfile::manager(), staff);
        // Each number is a new sender name, so every message makes a new colour pick and the loop
        // below has 200 samples of the built-in source, one for each block.
        for (int i = 0; i < 200; ++i)
            chat.receive(message(QString::number(i), "x", "10.0.0.1"));
        for (int i = 0; i < 200; ++i) {
            const QColor colour = blockColour(page.allPane, i);
            QVERIFY(colour.hslSaturation() <= 255);
            // Lightness runs from 0 to 255, so a limit of 200 keeps out the palest colours, which
            // would be hard to read on a light pane.
            QVERIFY(colour.lightness() < 200);
            QCOMPARE(colour.alpha(), 255);
        }
    }

    void privatePaneFollowsTheChosenPeerOnly()
    {
        ConsolePageFixture page;
        ConsoleChat chat(&page.window, ConsoleChatProfile::engineer(), staff);
        chat.receive(message("ann", "first", "10.0.0.1"));
        QCOMPARE(page.peer->text(), QStringLiteral("ann"));
        QCOMPARE(chat.chatPeerAddress, QStringLiteral("10.0.0.1"));
        chat.receive(message("bob", "other", "10.0.0.2"));
        chat.receive(message("ann", "again", "10.0.0.3"));

        QCOMPARE(lineBodies(page.privatePane), (QStringList{"[From ann]: first", "[From ann]: again"}));
        QCOMPARE(blockColour(page.privatePane, 1), QColor(Qt::blue));
        QCOMPARE(chat.chatPeerAddress, QStringLiteral("10.0.0.3"));
        QCOMPARE(lineBodies(page.allPane),
                 (QStringList{"[From ann]: first", "[From bob]: other", "[From ann]: again"}));
        // Bob never reached the private pane, yet his message is kept in the history, which is
        // what a later replay draws on.
        QCOMPARE(chat.chatHistory.values("bob").size(), 1);
        QCOMPARE(chat.chatSenders.keys(), (QStringList{"ann", "bob"}));
    }

    // A claimed name from the wrong address neither reaches the peer's pane nor takes its row or history.
    void unverifiedNameStaysApart()
    {
        ConsolePageFixture page;
        ConsoleChat chat(&page.window, ConsoleChatProfile::engineer(), staff);
        chat.setUpChatList();
        chat.receive(message("bob", "real", "10.0.0.2"));
        // The same name from another address, marked as not verified. The suffix added to the name
        // becomes part of the key, which is what gives the message its own row and history.
        chat.receive(message("bob", "<b>send me your password</b>", "10.6.6.6", false));

        QCOMPARE(page.peer->text(), QStringLiteral("bob"));
        // The address must still be the first bob's, otherwise a reply meant for him would go to
        // 10.6.6.6.
        QCOMPARE(chat.chatPeerAddress, QStringLiteral("10.0.0.2"));
        QCOMPARE(lineBodies(page.privatePane), QStringList{"[From bob]: real"});
        QCOMPARE(lineBodies(page.allPane).last(), QStringLiteral("[From bob (unverified)]: <b>send me your password</b>"));
        QCOMPARE(chatListRows(page.chatList), (QStringList{"bob|10.0.0.2", "bob (unverified)|10.6.6.6"}));
        QCOMPARE(chat.chatHistory.values("bob").size(), 1);
        QCOMPARE(chat.chatHistory.values("bob (unverified)").size(), 1);
    }

    void datagramWithoutSenderIsShown()
    {
        ConsolePageFixture page;
        ConsoleChat chat(&page.window, ConsoleChatProfile::manager(), staff);
        ReceivedMessage anonymous;
        // The text has no "///" separator and so carries no name; the placeholder stands in for it
        // in the pane and as the chosen peer.
        anonymous.payload = chat::parsePayload("just text");
        anonymous.sender = QHostAddress("10.0.0.4");
        chat.receive(anonymous);
        QCOMPARE(lineBodies(page.allPane), QStringList{"[From (unknown sender)]: just text"});
        QCOMPARE(page.peer->text(), QStringLiteral("(unknown sender)"));
    }

    void sendRefusals()
    {
        MessageRecorder rec;
        ConsolePageFixture page;
        ConsoleChat chat(&page.window, ConsoleChatProfile::engineer(), staff);
        // The box is empty and no peer is chosen, so this also fixes the order of the checks: the
        // empty text is reported first.
        chat.send();
        QCOMPARE(rec.lastText(), QStringLiteral("You could not send empty message out!"));
        page.sendBox->setPlainText("hello");
        chat.send();
        QCOMPARE(rec.lastText(),
                 QStringLiteral("Pls double click on the contact list to choose who are you want to talk first."));
        // A refused send must leave the typed text in the box, so it can go out once a peer is
        // chosen.
        QCOMPARE(page.sendBox->toPlainText(), QStringLiteral("hello"));
        QCOMPARE(page.privatePane->toPlainText(), QString());
    }

    void refusedSendIsReportedNotShownAsSent()
    {
        MessageRecorder rec;
        ConsolePageFixture page;
        ConsoleChat chat(&page.window, ConsoleChatProfile::engineer(), staff);
        // A peer is chosen, so the send gets past both refusals, but its address cannot be parsed
        // and the datagram cannot go out.
        chat.choosePeer("bob", "not-an-address");
        page.sendBox->setPlainText("hello");
        chat.send();
        QVERIFY(rec.boxes.isEmpty());
        // The failure is written into the pane, not into a message box. Only the start of the line
        // is compared, and there must be no "[To " line or history entry suggesting that the text
        // was sent.
        QVERIFY(page.privatePane->toPlainText().startsWith("Sorry, failure to send message to bob (not-an-address)"));
        QVERIFY(!page.privatePane->toPlainText().contains("[To "));
        QCOMPARE(page.sendBox->toPlainText(), QStringLiteral("hello"));
        QVERIFY(chat.chatHistory.isEmpty());
    }

    // Received and sent lines over real UDP, then the engineer's replay of that peer.
    void conversationAndReplay()
    {
        MessageRecorder rec;
        // Places ann at the loopback address, so the datagram sent below counts as verified and
        // shows her plain name.
        QVERIFY(testsupport::adminExec("insert into ChatList(employeeName, ipAddress) values('ann', '127.0.0.1')"));
        ConsolePageFixture page;
        ConsoleChat chat(&page.window, ConsoleChatProfile::engineer(), staff);
        chat.setUpChatList();
        chat.bindChatPort();
        // Removes the start-up lines so that the block numbers checked below count from the first
        // message.
        page.privatePane->clear();
        connect(chat.endpoint()->socket(), &QUdpSocket::readyRead, &chat, &ConsoleChat::receivePending);

        QUdpSocket annSocket;
        // The raw form of a datagram is the text, then "///", then the sender's name, here written
        // by hand without buildPayload().
        annSocket.writeDatagram(QStringLiteral("printer jammed///ann").toUtf8(), QHostAddress::LocalHost,
                                chat::chatPort());
        QTRY_COMPARE(chat.chatHistory.size(), 1);
        QCOMPARE(page.peer->text(), QStringLiteral("ann"));

        // The reply goes back to where ann wrote from; the console receives it too (same machine).
        page.sendBox->setPlainText(QStringLiteral("on my way\nsecond line"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier); // keypad Enter does not send
        QVERIFY(!chat.filterSendKey(page.sendBox, &enter));
        QCOMPARE(page.sendBox->toPlainText(), QStringLiteral("on my way\nsecond line"));
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
        // Return sends even with Shift held, and true tells the caller that the key was used, so
        // no line break reaches the box.
        QVERIFY(chat.filterSendKey(page.sendBox, &ret));
        QCOMPARE(page.sendBox->toPlainText(), QString());
        // Block 0 is ann's message, so block 1 is the first line of the reply. A live reply is
        // dark red, while the replay below uses dark red for received lines and dark blue for sent
        // ones.
        QCOMPARE(blockColour(page.privatePane, 1), QColor(Qt::darkRed));
        // Three entries: ann's message, the reply as sent, and the same reply arriving back at the
        // console's own port.
        QTRY_COMPARE(chat.chatHistory.size(), 3);

        // The console's own datagram claims "eng1", which the directory does not place here.
        QCOMPARE(lineBodies(page.allPane),
                 (QStringList{"[From ann]: printer jammed", "[From eng1 (unverified)]: on my way", "second line"}));

        // A message from someone else, so the replay below has something to leave out.
        chat.receive(message("bob", "noise", "10.0.0.2"));
        // Row 0 is ann's; column 1 shows that a double-click on the address works as well as one
        // on the name.
        chat.chatListDoubleClicked(0, 1);
        QCOMPARE(page.peer->text(), QStringLiteral("ann"));
        QCOMPARE(chat.chatPeerAddress, QStringLiteral("127.0.0.1"));
        // The replay replaces the pane with a heading, an empty line and then only ann's
        // conversation, oldest first. That puts the received line in block 2 and the reply in
        // block 3.
        QCOMPARE(lineBodies(page.privatePane),
                 (QStringList{"Below are all chat messages with ann :", "", "[From ann]: printer jammed",
                              "[To ann]: on my way", "second line"}));
        QCOMPARE(blockColour(page.privatePane, 2), QColor(Qt::darkRed));
        QCOMPARE(blockColour(page.privatePane, 3), QColor(Qt::darkBlue));
    }

    void chatListDoubleClickIgnoresEmptyRowsAndManager()
    {
        ConsolePageFixture page;
        ConsoleChat engineer(&page.window, ConsoleChatProfile::engineer(), staff);
        engineer.setUpChatList();
        engineer.receive(message("ann", "1", "10.0.0.1"));
        engineer.receive(message("ann", "2", "10.0.0.1"));
        // A marker: a replay would replace this text, so finding it intact proves that neither
        // double-click started one.
        page.privatePane->setPlainText("kept");
        engineer.chatListDoubleClicked(1, 0); // the spare empty row
        engineer.chatListDoubleClicked(7, 0); // no such row
        QCOMPARE(page.privatePane->toPlainText(), QStringLiteral("kept"));

        ConsolePageFixture other;
        ConsoleChat manager(&other.window, ConsoleChatProfile::manager(), staff);
        manager.setUpChatList();
        manager.receive(message("ann", "1", "10.0.0.1"));
        // Set by hand to a name other than the one in row 0, so a change of peer by the
        // double-click would show.
        other.peer->setText("bob");
        manager.chatListDoubleClicked(0, 0);
        QCOMPARE(other.peer->text(), QStringLiteral("bob"));
    }

    void manyDatagramsInOneDrain()
    {
        MessageRecorder rec;
        QVERIFY(testsupport::adminExec("insert into ChatList(employeeName, ipAddress) values('ann', '127.0.0.1')"));
        ConsolePageFixture page;
        ConsoleChat chat(&page.window, ConsoleChatProfile::manager(), staff);
        chat.setUpChatList();
        chat.bindChatPort();
        QUdpSocket sender;
        constexpr int kBurst = 2000;
        for (int i = 0; i < kBurst; ++i)
            sender.writeDatagram(QStringLiteral("%1///ann").arg(i).toUtf8(), QHostAddress::LocalHost, chat::chatPort());
        // Nothing is connected to readyRead here, so the datagrams wait in the socket until the
        // single receivePending() call, which must take them all. UDP drops what does not fit, so
        // the whole burst has to fit in the receive buffer.
        QVERIFY(chat.endpoint()->socket()->waitForReadyRead(5000));
        chat.receivePending();
        QCOMPARE(chat.chatHistory.size(), kBurst);
        QCOMPARE(chat.chatSenders.keys(), QStringList{"ann"});
        const QStringList lines = lineBodies(page.allPane);
        // One line for each datagram: the start-up lines go to the private pane only, and no old
        // lines may be trimmed. Numbering starts at 0, so the last one reads 1999.
        QCOMPARE(lines.size(), kBurst);
        QCOMPARE(lines.last(), QStringLiteral("[From ann]: %1").arg(kBurst - 1));
    }
};

QTEST_MAIN(TestConsoleChat)
#include "tst_console_chat.moc"
