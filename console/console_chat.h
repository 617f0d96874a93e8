#pragma once

#include "chat_endpoint.h"
#include "contact_directory.h"

#include <QColor>
#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QString>

#include <functional>

class QComboBox;
class QEvent;
class QLabel;
class QPlainTextEdit;
class QTableWidget;
class QWidget;

namespace quillon {

// Where the engineer and manager consoles differ in their chat page.
struct ConsoleChatProfile {
    chat::BindStyle bind;
    // Double-clicking a chat-list row chooses that peer and replays its history.
    bool chatListReplay = false;
    bool chatListEditable = true;

    static ConsoleChatProfile engineer();
    static ConsoleChatProfile manager();
};

// One line of a conversation as shown, and whether this console sent it.
struct ChatLine {
    QString text;
    bool sent = false;
};

// The console chat page: private and all-messages panes, the chat list of senders seen,
// per-peer history and sending, on the widgets of `window` found by object name.
class ConsoleChat : public QObject
{
    Q_OBJECT
public:
    ConsoleChat(QWidget *window, const ConsoleChatProfile &profile,
                const contacts::ChatIdentity &identity);

    chat::ChatEndpoint *endpoint() const { return m_endpoint; }
    QPlainTextEdit *sendBox() const { return m_sendBox; }
    void setIdentity(const contacts::ChatIdentity &identity) { m_identity = identity; }

    // Header, columns and (engineer) read-only state of the chat list.
    void setUpChatList();
    // Binds the socket and writes the start-up lines into the private pane.
    void bindChatPort();
    // Takes every pending datagram into the panes, the chat list and the history.
    void receivePending();
    void receive(const chat::ReceivedMessage &message);
    // Sends the send box's text to the current peer.
    void send();
    // A contact from the directory becomes the peer; the private pane is kept.
    void choosePeer(const QString &name, const QString &address);
    // Engineer console: choose the row's sender and replay its history.
    void chatListDoubleClicked(int row, int column);
    // Engineer console: the chat list stays read-only.
    void lockChatList();
    // The event-filter rule for the send box: true when the event was consumed.
    bool filterSendKey(QObject *watched, QEvent *event);

    // Tests make the all-messages colours predictable.
    void setColourSource(std::function<QColor()> source) { m_nextColour = std::move(source); }

signals:
    // Every message taken in, after the panes show it.
    void messageReceived(const QString &sender, const QString &message);

public:
    QString chatPeerAddress;
    QMap<QString, QString> chatSenders;
    QMultiMap<QString, ChatLine> chatHistory;
    int chatListNextRow = 0;
    QString lastAllMessagesSender;

private:
    void updateChatList(const QString &name, const QString &address);

    QWidget *m_window;
    ConsoleChatProfile m_profile;
    contacts::ChatIdentity m_identity;
    chat::ChatEndpoint *m_endpoint;
    std::function<QColor()> m_nextColour;

    QPlainTextEdit *m_private;
    QPlainTextEdit *m_all;
    QLabel *m_peerLabel;
    QTableWidget *m_chatList;
    QPlainTextEdit *m_sendBox;
    QComboBox *m_addresses;
};

} // namespace quillon
