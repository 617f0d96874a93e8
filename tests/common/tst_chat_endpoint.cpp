/*
 * Exercises the chat layer from payload text up to real UDP datagrams on the loopback interface:
 * joining and splitting text and name, the lines and colours of the view, the checks before
 * sending, and binding, sending and draining through ChatEndpoint. One port is picked before the
 * first test and set as the override, so the binds and sends of the run agree on chatPort(). Tests
 * that bind a ChatEndpoint create a MessageRecorder first, which records the boxes and pauses.
 * Endpoints and sockets are locals, so a finished test gives the port back for the next one to
 * bind.
 */
#include "chat_endpoint.h"
#include "chat_view.h"
#include "message_recorder.h"

#include <QKeyEvent>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextBlock>
#include <QUdpSocket>
#include <QtTest>

using namespace quillon::chat;

namespace {
// A port nobody holds right now on 127.0.0.1.
quint16 freePort()
{
    QUdpSocket probe;
    // Binding to port 0 lets the system choose an unused port. The probe closes when the function
    // returns, which leaves that number for an endpoint to bind; 0 means the probe could not bind,
    // and initTestCase() stops on it.
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return 0;
    return probe.localPort();
}

// Collects messages until count have come in or five seconds are over. The list can be shorter
// than count after a timeout, or longer when one drain brings several, so callers compare its size
// before reading elements.
QList<ReceivedMessage> waitForMessages(ChatEndpoint &endpoint, int count)
{
    QList<ReceivedMessage> all;
    QDeadlineTimer deadline(5000);
    while (all.size() < count && !deadline.hasExpired()) {
        // Works without a running event loop. The result is ignored on purpose: a timed-out slice
        // only leads back to the deadline check, and readPending() also picks up what arrived
        // before the wait began.
        endpoint.socket()->waitForReadyRead(100);
        all += endpoint.readPending();
    }
    return all;
}
} // namespace

// Qt Test runs initTestCase() first and cleanupTestCase() last. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row.
class TestChatEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const quint16 port = freePort();
        QVERIFY(port != 0);
        setChatPortOverride(port);
    }
    void cleanupTestCase() { setChatPortOverride(0); }

    void payloadIsTextSeparatorName()
    {
        QCOMPARE(buildPayload(QStringLiteral("hi"), QStringLiteral("ann")), QByteArray("hi///ann"));
        // Pins the encoding: two characters of three UTF-8 bytes, three slashes and one more
        // three-byte character give 12 bytes.
        QCOMPARE(buildPayload(QStringLiteral("你好"), QStringLiteral("李")),
                 QStringLiteral("你好///李").toUtf8());
    }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("hasSender");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << QByteArray("hello///ann") << true << "ann" << "hello";
        // The expected message is only the piece between the last two separators, so "a" is not
        // part of it.
        QTest::newRow("separator in text keeps the sender") << QByteArray("a///b///u") << true << "u" << "b";
        QTest::newRow("starts with separator") << QByteArray("///u") << true << "u" << "";
        // A separator with nothing after it still counts as a sender field. That keeps an empty
        // name apart from a payload without any separator, where hasSender is false and the whole
        // payload is the message.
        QTest::newRow("empty name") << QByteArray("hi///") << true << "" << "hi";
        // The separator is matched from the left: the first three slashes split the text, and the
        // fourth becomes the start of the name "/u".
        QTest::newRow("four slashes") << QByteArray("x////u") << true << "/u" << "x";
        QTest::newRow("case-sensitive, no separator") << QByteArray("a//b") << false << "" << "a//b";
        QTest::newRow("no separator") << QByteArray("hello") << false << "" << "hello";
        QTest::newRow("empty datagram") << QByteArray() << false << "" << "";
        // The explicit length carries the NUL and bytes after it into the payload. Without it the
        // array would end at the NUL by itself, and the row would show nothing about
        // parsePayload().
        QTest::newRow("stops at NUL") << QByteArray("hi///ann\0tail///eve", 18) << true << "ann" << "hi";
        QTest::newRow("multi-line") << QByteArray("one\ntwo\r\nthree///ann") << true << "ann"
                                    << "one\ntwo\r\nthree";
        QTest::newRow("non-ASCII") << QStringLiteral("你好，世界///张三").toUtf8() << true << "张三"
                                   << "你好，世界";
        // The byte 0xff cannot occur in UTF-8; it turns into one replacement character, and the
        // rest of the payload is still read.
        QTest::newRow("invalid UTF-8 is replaced") << QByteArray("a\xff///ann") << true << "ann"
                                                   << QStringLiteral("a\uFFFD");
    }
    void parse()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, hasSender);
        QFETCH(QString, name);
        QFETCH(QString, message);
        const ParsedPayload parsed = parsePayload(payload);
        QCOMPARE(parsed.hasSender, hasSender);
        QCOMPARE(parsed.senderName, name);
        QCOMPARE(parsed.message, message);
    }

    void displayLines()
    {
        // One-digit parts make the padding visible: 9, 5 and 3 must appear as 09:05:03. The
        // received line has an empty text, so it ends right after the colon and its blank.
        const QTime time(9, 5, 3);
        QCOMPARE(sentLine(QStringLiteral("bob"), QStringLiteral("hi\nthere"), time),
                 QStringLiteral("[To bob-09:05:03]: hi\nthere"));
        QCOMPARE(receivedLine(QStringLiteral("ann"), QString(), time), QStringLiteral("[From ann-09:05:03]: "));
    }

    void displayNameMarksWhatIsNotVouchedFor_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QString>("shown");
        QTest::newRow("verified") << QByteArray("hi///ann") << true << "ann";
        QTest::newRow("unverified") << QByteArray("hi///ann") << false << "ann (unverified)";
        QTest::newRow("no sender field") << QByteArray("hi") << false << "(unknown sender)";
    }
    void displayNameMarksWhatIsNotVouchedFor()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, verified);
        QFETCH(QString, shown);
        // Filled by hand, so the name rules are tested without a socket: a verified name stands
        // alone, an unverified one gets a suffix, and a payload without a sender field gets the
        // fixed text.
        ReceivedMessage message;
        message.payload = parsePayload(payload);
        message.verified = verified;
        QCOMPARE(message.displayName(), shown);
    }

    void appendLineColoursAndKeepsMarkupLiteral()
    {
        QPlainTextEdit box;
        appendLine(&box, QStringLiteral("<b>first</b>"), sentColour());
        appendLine(&box, QStringLiteral("second"), receivedColour());
        // Getting the tags back as text shows that they were inserted literally; had they been
        // read as markup, the plain text would be just "first". It also shows that no blank line
        // comes before the first entry.
        QCOMPARE(box.toPlainText(), QStringLiteral("<b>first</b>\nsecond"));
        const QTextBlock first = box.document()->firstBlock();
        // Each appended line is its own text block, so the colour is read from the first fragment
        // of each block. The second line must not change the colour of the first.
        QCOMPARE(first.begin().fragment().charFormat().foreground().color(), QColor(Qt::darkRed));
        QCOMPARE(first.next().begin().fragment().charFormat().foreground().color(), QColor(Qt::blue));
    }

    void sendRefusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("box");
        // Both fields are empty here, and the expected box is the one about the text: that check
        // has to come before the partner check.
        QTest::newRow("empty text, even without partner")
            << "" << "" << "Remind" << "You could not send empty message out!";
        QTest::newRow("no partner")
            << "hi" << "" << "Remind"
            << "Pls double click on the contact list to choose who are you want to talk first.";
        QTest::newRow("sendable") << "hi" << "bob" << "" << "";
    }
    void sendRefusals()
    {
        QFETCH(QString, text);
        QFETCH(QString, partner);
        QFETCH(QString, title);
        QFETCH(QString, box);
        MessageRecorder rec;
        // An empty box column means the message may be sent, so the expected return value is
        // derived from it. In that row the recorder must also have no title and no text.
        QCOMPARE(confirmSendable(nullptr, text, partner), box.isEmpty());
        QCOMPARE(rec.lastTitle(), title);
        QCOMPARE(rec.lastText(), box);
        if (!rec.boxes.isEmpty())
            QCOMPARE(rec.boxes.first().kind,
                     text.isEmpty() ? quillon::BoxKind::Warning : quillon::BoxKind::Information);
    }

    void sendKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("sends");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true;
        // The keypad key has its own code, Key_Enter, and does not send. Return sends with any of
        // the modifiers listed above.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false;
        QTest::newRow("letter") << int(Qt::Key_A) << int(Qt::NoModifier) << false;
    }
    void sendKey()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, sends);
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(isSendKeyEvent(&press), sends);
        // A key stroke yields a press and a release. Only the press may count, or one stroke would
        // send twice.
        QKeyEvent release(QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers));
        QVERIFY(!isSendKeyEvent(&release));
    }

    void bindReport_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QStringList>("prefix");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("pause");
        const QStringList identity = {"Local Hostname: desk7", "Login Username: ann",
                                      "IP Address    : 10.0.0.5"};
        QTest::newRow("client") << 0 << QStringList() << "**" << 200;
        QTest::newRow("engineer") << 1 << identity << " at all IPv4 Addresses**" << 300;
        QTest::newRow("manager") << 2 << identity << " at all IPv4 Addresses**" << 200;
    }
    void bindReport()
    {
        QFETCH(int, style);
        QFETCH(QStringList, prefix);
        QFETCH(QString, suffix);
        QFETCH(int, pause);
        // The style column is an index into this array, so its order must stay client, engineer,
        // manager as in the rows.
        const BindStyle styles[] = {kClientBind, kEngineerBind, kManagerBind};
        MessageRecorder rec;
        ChatEndpoint endpoint;
        // All three styles get the same identity, but the client row expects no identity lines.
        // The blanks around the address must be gone in the reported line.
        const QStringList lines =
            endpoint.bindChatPort(styles[style], {QStringLiteral("desk7"), QStringLiteral("ann"),
                                                  QStringLiteral("  10.0.0.5 ")});
        QCOMPARE(lines, prefix + QStringList{"**Succeeded bind port: " + QString::number(chatPort()) + suffix});
        // One bind makes two pauses of the style's length, such as 300 and 300 for the engineer.
        // This is compared before the second bind, so it covers the first one alone.
        QCOMPARE(rec.pauses, (QList<int>{pause, pause}));
        QVERIFY(endpoint.isBound());

        // Binding again (as after "UPDATE IP") drops the old binding first and succeeds.
        QCOMPARE(endpoint.bindChatPort(styles[style]).last(), lines.last());
        QVERIFY(endpoint.isBound());
    }

    void bindFailsWhenPortTaken()
    {
        MessageRecorder rec;
        QUdpSocket holder;
        // Takes the chat port first and keeps it to the end of the test, so both binds below must
        // fail.
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, chatPort()));
        ChatEndpoint endpoint;
        QCOMPARE(endpoint.bindChatPort(kClientBind),
                 QStringList{"**Failure to bind port: " + QString::number(chatPort()) + "**"});
        QVERIFY(!endpoint.isBound());
        QCOMPARE(endpoint.bindChatPort(kManagerBind).last(),
                 "**Failure to bind port: " + QString::number(chatPort()) + "**");

        // An unbound endpoint still sends.
        const SendResult sent = endpoint.send(QStringLiteral("hi"), QStringLiteral("ann"), QStringLiteral("127.0.0.1"));
        QVERIFY2(sent.ok, qPrintable(sent.error));
        // The holder still owns the chat port, so the datagram arrives there. Sending therefore
        // works from a port of its own and does not depend on a successful bind.
        QVERIFY(holder.waitForReadyRead(5000));
        QCOMPARE(holder.receiveDatagram().data(), QByteArray("hi///ann"));
    }

    void roundTripOverUdp_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("plain") << "hello" << "ann" << "hello";
        // The payload on the wire is a///b///u, which is split as in the parse table: sender "u",
        // message "b".
        QTest::newRow("separator in text") << "a///b" << "u" << "b";
        QTest::newRow("multi-line") << "line one\nline two\n" << "ann" << "line one\nline two\n";
        QTest::newRow("non-ASCII") << QStringLiteral("服务器坏了 🙂") << QStringLiteral("王五")
                                   << QStringLiteral("服务器坏了 🙂");
        QTest::newRow("markup stays text") << "<b>bold</b> &amp;" << "<i>x</i>" << "<b>bold</b> &amp;";
    }
    void roundTripOverUdp()
    {
        QFETCH(QString, text);
        QFETCH(QString, sender);
        QFETCH(QString, expectedText);
        MessageRecorder rec;
        ChatEndpoint receiver;
        // The receiver must be bound before anything is sent, because UDP does not keep a datagram
        // for a port that opens later.
        QVERIFY(receiver.bindChatPort(kClientBind).last().startsWith("**Succeeded"));
        ChatEndpoint sending;
        // The blanks around the address must not make the send fail.
        const SendResult result = sending.send(text, sender, QStringLiteral(" 127.0.0.1 "));
        QVERIFY2(result.ok, qPrintable(result.error));

        const QList<ReceivedMessage> got = waitForMessages(receiver, 1);
        QCOMPARE(got.size(), 1);
        QVERIFY(got.first().payload.hasSender);
        QCOMPARE(got.first().payload.senderName, sender);
        QCOMPARE(got.first().payload.message, expectedText);
        QCOMPARE(got.first().sender, QHostAddress(QHostAddress::LocalHost));
        // The sending endpoint was never bound to the chat port; its socket got a local port by
        // sending, and the receiver must report that one.
        QCOMPARE(got.first().senderPort, sending.socket()->localPort());
    }

    void datagramWithoutSeparatorIsReadWithoutName()
    {
        MessageRecorder rec;
        ChatEndpoint receiver;
        receiver.bindChatPort(kClientBind);
        QUdpSocket raw;
        // A plain socket skips buildPayload(), so the bytes go out without a separator. The
        // expected 14 is the length of the text in bytes.
        QCOMPARE(raw.writeDatagram(QByteArray("no sender here"), QHostAddress::LocalHost, chatPort()), 14);
        // An empty datagram is legal in UDP: 0 bytes written is success, where an error would be
        // -1. It must still arrive as a message, which is why two are awaited below.
        QCOMPARE(raw.writeDatagram(QByteArray(), QHostAddress::LocalHost, chatPort()), 0);
        const QList<ReceivedMessage> got = waitForMessages(receiver, 2);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got.at(0).displayName(), kUnknownSender);
        QCOMPARE(got.at(0).payload.message, QStringLiteral("no sender here"));
        QCOMPARE(got.at(1).payload.message, QString());
    }

    // Everything queued before the event loop runs is taken in one drain, in order.
    void burstIsDrainedWhole()
    {
        MessageRecorder rec;
        ChatEndpoint receiver;
        receiver.bindChatPort(kClientBind);
        QSignalSpy readyRead(receiver.socket(), &QUdpSocket::readyRead);
        ChatEndpoint sending;
        constexpr int kBurst = 3000;
        // Nothing is read during this loop, so all 3000 datagrams have to fit into the receiver's
        // socket buffer. UDP drops what does not fit, and the size check below would fail.
        for (int i = 0; i < kBurst; ++i) {
            const SendResult result = sending.send(QStringLiteral("message %1 of a burst").arg(i),
                                                   QStringLiteral("ann"), QStringLiteral("127.0.0.1"));
            QVERIFY2(result.ok, qPrintable(result.error));
        }
        QVERIFY(readyRead.wait(5000));
        // A single call must return the whole burst. The number in each text then proves that none
        // is missing, doubled or out of order.
        const QList<ReceivedMessage> got = receiver.readPending();
        QCOMPARE(got.size(), kBurst);
        for (int i = 0; i < kBurst; ++i)
            QCOMPARE(got.at(i).payload.message, QStringLiteral("message %1 of a burst").arg(i));
        QVERIFY(!receiver.socket()->hasPendingDatagrams());
    }

    void refusedSendIsReported_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<int>("length");
        QTest::newRow("empty address") << "" << 5;
        QTest::newRow("not an address") << "bob-pc" << 5;
        QTest::newRow("out of range") << "300.1.1.1" << 5;
        QTest::newRow("IPv6") << "::1" << 5;
        // An IPv4 datagram carries at most 65,507 bytes of payload, so 70000 characters cannot go
        // out even though the address is good.
        QTest::newRow("too large for UDP") << "127.0.0.1" << 70000;
    }
    void refusedSendIsReported()
    {
        QFETCH(QString, destination);
        QFETCH(int, length);
        MessageRecorder rec;
        ChatEndpoint receiver;
        receiver.bindChatPort(kClientBind);
        ChatEndpoint sending;
        const SendResult result = sending.send(QString(length, QLatin1Char('x')), QStringLiteral("ann"), destination);
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        // A refused send must put nothing on the wire. Success here is the timeout, so each row
        // costs the full 200 ms.
        QVERIFY(!receiver.socket()->waitForReadyRead(200));
    }
};

// The view test creates a QPlainTextEdit, so this program needs an application object with widget
// support.
QTEST_MAIN(TestChatEndpoint)
#include "tst_chat_endpoint.moc"
