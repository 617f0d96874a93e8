#pragma once

#include "chat_endpoint.h"

#include <QColor>
#include <QString>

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

} // namespace quillon::chat
