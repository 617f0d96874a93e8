#pragma once

#include "chat_endpoint.h"

#include <QColor>
#include <QString>

#include <optional>

class QEvent;
class QPlainTextEdit;
class QWidget;

// How a chat page shows its lines and takes its send key.
namespace quillon::chat {

inline QColor sentColour() { return QColor(Qt::darkRed); }
inline QColor receivedColour() { return QColor(Qt::blue); }
inline QColor failureColour() { return QColor(Qt::red); }

// Merges a solid foreground into the box's current format, then appends the line as plain text.
void appendLine(QPlainTextEdit *box, const QString &line, const QColor &colour);
void appendLine(QPlainTextEdit *box, const QString &line);

// The two refusals every chat page gives before sending; true when sending may go on.
bool confirmSendable(QWidget *parent, const QString &text, const QString &partnerName);

// Return on the main keyboard (any modifiers); the keypad's Enter is not a send key.
bool isSendKeyEvent(const QEvent *event);

// The widgets one chat send works on.
struct ChatPage {
    QWidget *window;          // parent of the refusal boxes
    QPlainTextEdit *sendBox;  // the text to send; emptied once it is sent
    QPlainTextEdit *messages; // where the sent or failure line goes
};

// Sends the send box's text to `partnerName` at `address` as `senderName`. Returns the
// line shown for a sent message; nothing when refused or when no datagram left the
// machine (the failure line is shown and the text stays for another try).
std::optional<QString> sendFromBox(const ChatPage &page, ChatEndpoint &endpoint, const QString &partnerName,
                                   const QString &address, const QString &senderName);

} // namespace quillon::chat
