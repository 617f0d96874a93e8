/*
 * Runs a console window's chat page on widgets that already exist in the window. Incoming
 * datagrams go from the endpoint through sender verification to the panes, the chat list and the
 * history; outgoing text goes from the send box to the peer named in the label. The display name
 * is the key throughout: it selects the private conversation, the list row and the history, while
 * the address stored beside it only says where to send.
 */
#include "console_chat.h"

#include "chat_view.h"
#include "form_child.h"
#include "header_style.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTextCharFormat>

namespace quillon {

namespace {
// The upper bounds are exclusive, so hue is 0 to 359 and lightness stops at 199 of 255, which
// keeps names from fading into a white pane.
QColor randomSenderColour()
{
    QRandomGenerator *random = QRandomGenerator::global();
    return QColor::fromHsl(random->bounded(360), random->bounded(256), random->bounded(200), 255);
}
} // namespace

ConsoleChatProfile ConsoleChatProfile::engineer()
{
    ConsoleChatProfile profile;
    profile.bind = chat::kEngineerBind;
    profile.chatListReplay = true;
    profile.chatListEditable = false;
    return profile;
}

// Keeps the struct's defaults for the rest: no replay on double-click, and an editable chat list.
ConsoleChatProfile ConsoleChatProfile::manager()
{
    ConsoleChatProfile profile;
    profile.bind = chat::kManagerBind;
    return profile;
}

// The named widgets must exist under the window before this runs. The endpoint is a child of the
// window, not of this object, so the window deletes it.
ConsoleChat::ConsoleChat(QWidget *window, const ConsoleChatProfile &profile,
                         const contacts::ChatIdentity &identity)
    : QObject(window)
    , m_window(window)
    , m_profile(profile)
    , m_identity(identity)
    , m_endpoint(new chat::ChatEndpoint(window))
    , m_nextColour(randomSenderColour)
    , m_private(requireChild<QPlainTextEdit>(window, QStringLiteral("plainTextEdit_Chat_Messages")))
    , m_all(requireChild<QPlainTextEdit>(window, QStringLiteral("plainTextEdit_Chat_Messages_All")))
    , m_peerLabel(requireChild<QLabel>(window, QStringLiteral("label_ChatWithName")))
    , m_chatList(requireChild<QTableWidget>(window, QStringLiteral("tableWidget_Engineer_ChatList")))
    , m_sendBox(requireChild<QPlainTextEdit>(window, QStringLiteral("plainTextEdit_Send_Messages")))
    , m_addresses(requireChild<QComboBox>(window, QStringLiteral("comboBox_Chat_UpdateIP")))
{
    // Names come from other machines: never let one render as markup.
    m_peerLabel->setTextFormat(Qt::PlainText);
}

void ConsoleChat::setUpChatList()
{
    // The columns must exist before the labels are set, since labels beyond the column count are
    // dropped.
    m_chatList->setColumnCount(2);
    m_chatList->setHorizontalHeaderLabels({QStringLiteral("Chat Name"), QStringLiteral("IP Address")});
    m_chatList->horizontalHeader()->setStretchLastSection(true);
    m_chatList->horizontalHeader()->setStyleSheet(kChatListHeaderStyle);
    if (!m_profile.chatListEditable)
        lockChatList();
}

void ConsoleChat::lockChatList()
{
    m_chatList->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void ConsoleChat::bindChatPort()
{
    const chat::BindIdentity identity{m_identity.hostName, m_identity.userName,
                                      m_addresses->currentText()};
    const QStringList lines = m_endpoint->bindChatPort(m_profile.bind, identity);
    for (const QString &line : lines)
        chat::appendLine(m_private, line);
}

void ConsoleChat::receivePending()
{
    QList<chat::ReceivedMessage> messages = m_endpoint->readPending();
    // The whole batch is checked before its first message reaches a pane.
    contacts::verifySenders(messages);
    for (const chat::ReceivedMessage &message : messages)
        receive(message);
}

void ConsoleChat::receive(const chat::ReceivedMessage &message)
{
    const QString name = message.displayName();
    const QString address = message.sender.toString();
    const QString line = chat::receivedLine(name, message.payload.message);

    // With no peer chosen, the first sender becomes the peer. A message from anyone else skips the
    // private pane but still reaches the rest. The reply address follows the peer's latest
    // message.
    if (m_peerLabel->text().isEmpty() || m_peerLabel->text() == name) {
        m_peerLabel->setText(name);
        chat::appendLine(m_private, line, chat::receivedColour());
        chatPeerAddress = address;
    }

    // A new colour is drawn when the sender changes, not once per person: messages from A, A, B, A
    // draw three colours, and A's last line need not match the first two.
    if (name != lastAllMessagesSender) {
        lastAllMessagesSender = name;
        QTextCharFormat format;
        format.setForeground(QBrush(m_nextColour()));
        m_all->mergeCurrentCharFormat(format);
    }
    chat::appendLine(m_all, line);

    updateChatList(name, address);
    chatHistory.insert(name, {line, false});
    emit messageReceived(name, message.payload.message);
}

void ConsoleChat::updateChatList(const QString &name, const QString &address)
{
    auto *nameItem = new QTableWidgetItem(name);
    auto *addressItem = new QTableWidgetItem(address);
    bool used = false;
    // Sized before this sender is counted: a known sender leaves one spare row at the end.
    m_chatList->setRowCount(static_cast<int>(chatSenders.size()) + 1);
    // The next free row equals the number of known senders, so it is the last row just sized: with
    // two known, the table has three rows and the newcomer takes row 2.
    if (!chatSenders.contains(name)) {
        chatSenders.insert(name, address);
        m_chatList->setItem(chatListNextRow, 0, nameItem);
        m_chatList->setItem(chatListNextRow, 1, addressItem);
        ++chatListNextRow;
        used = true;
    } else {
        chatSenders[name] = address;
        // Every row with this name and an outdated address is replaced, with no early exit,
        // because an editable list can hold the name twice. Rows already showing the address stay
        // as they are.
        for (int row = m_chatList->rowCount() - 1; row >= 0; --row) {
            const QTableWidgetItem *nameCell = m_chatList->item(row, 0);
            const QTableWidgetItem *addressCell = m_chatList->item(row, 1);
            if (!nameCell || !addressCell || addressCell->text().isEmpty())
                continue;
            if (nameCell->text() == name && addressCell->text() != address) {
                // One item can sit in one cell only; further matching rows get copies.
                m_chatList->setItem(row, 0, used ? nameItem->clone() : nameItem);
                m_chatList->setItem(row, 1, used ? addressItem->clone() : addressItem);
                used = true;
            }
        }
    }
    // The table owns an item once it is set in a cell; items that no row took must be freed here.
    if (!used) {
        delete nameItem;
        delete addressItem;
    }
}

void ConsoleChat::send()
{
    const QString peer = m_peerLabel->text();
    // History gains a line only when sendFromBox returns one, filed under the same name that
    // received messages use, so replay shows both directions.
    if (const auto line = chat::sendFromBox({m_window, m_sendBox, m_private}, *m_endpoint, peer, chatPeerAddress,
                                            m_identity.userName))
        chatHistory.insert(peer, {*line, true});
}

void ConsoleChat::choosePeer(const QString &name, const QString &address)
{
    m_peerLabel->setText(name);
    chatPeerAddress = address;
}

void ConsoleChat::chatListDoubleClicked(int row, int column)
{
    Q_UNUSED(column)
    if (!m_profile.chatListReplay)
        return;
    const QTableWidgetItem *nameCell = m_chatList->item(row, 0);
    const QTableWidgetItem *addressCell = m_chatList->item(row, 1);
    if (!nameCell || !addressCell || addressCell->text().isEmpty())
        return;
    const QString name = nameCell->text();
    m_private->clear();
    chat::appendLine(m_private, QStringLiteral("Below are all chat messages with ") + name + QStringLiteral(" :"));
    chat::appendLine(m_private, QString());
    // Text that does not parse as an address becomes an empty string here.
    choosePeer(name, QHostAddress(addressCell->text()).toString());
    // The history keeps the newest line first.
    const QList<ChatLine> lines = chatHistory.values(name);
    // Walking backwards restores the order of arrival: lines stored as a, b, c come back as c, b,
    // a and are printed a, b, c.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        chat::appendLine(m_private, it->text, it->sent ? QColor(Qt::darkBlue) : QColor(Qt::darkRed));
}

bool ConsoleChat::filterSendKey(QObject *watched, QEvent *event)
{
    if (watched != m_sendBox || !chat::isSendKeyEvent(event))
        return false;
    // The key is consumed even if nothing was sent, so the box never inserts it as text.
    send();
    return true;
}

} // namespace quillon
