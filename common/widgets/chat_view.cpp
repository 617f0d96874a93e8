/*
 * Appends lines to a chat page's message box and runs one send from its text box. sendFromBox
 * checks with confirmSendable, passes the text to the endpoint and shows the sent or failure line
 * through appendLine.
 */
#include "chat_view.h"

#include "platform_seams.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCharFormat>

namespace quillon::chat {

void appendLine(QPlainTextEdit *box, const QString &line, const QColor &colour)
{
    // A null box is ignored, so sendFromBox also works for a page without a messages box.
    if (!box)
        return;
    QTextCharFormat format;
    format.setForeground(QBrush(colour));
    box->mergeCurrentCharFormat(format);
    box->appendPlainText(line);
}

void appendLine(QPlainTextEdit *box, const QString &line)
{
    if (box)
        box->appendPlainText(line);
}

bool confirmSendable(QWidget *parent, const QString &text, const QString &partnerName)
{
    // The text is checked first, so when both are missing just this one box appears.
    if (text.isEmpty()) {
        showMessage(BoxKind::Warning, parent, QStringLiteral("Remind"),
                    QStringLiteral("You could not send empty message out!"));
        return false;
    }
    if (partnerName.isEmpty()) {
        showMessage(BoxKind::Information, parent, QStringLiteral("Remind"),
                    QStringLiteral("Pls double click on the contact list to choose who are you want to talk first."));
        return false;
    }
    return true;
}

bool isSendKeyEvent(const QEvent *event)
{
    // The type test must come before the cast, which is valid only for a key event; null gives
    // false.
    return event && event->type() == QEvent::KeyPress
           && static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Return;
}

std::optional<QString> sendFromBox(const ChatPage &page, ChatEndpoint &endpoint, const QString &partnerName,
                                   const QString &address, const QString &senderName)
{
    const QString text = page.sendBox->toPlainText();
    if (!confirmSendable(page.window, text, partnerName))
        return std::nullopt;
    const SendResult result = endpoint.send(text, senderName, address);
    if (!result.ok) {
        appendLine(page.messages, sendFailureLine(partnerName, address, result.error), failureColour());
        return std::nullopt;
    }
    const QString line = sentLine(partnerName, text);
    appendLine(page.messages, line, sentColour());
    // Reached only after a successful send; `line` was built beforehand and does not depend on the
    // box.
    page.sendBox->clear();
    return line;
}

} // namespace quillon::chat
