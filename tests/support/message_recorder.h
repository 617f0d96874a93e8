#pragma once

#include "platform_seams.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// Captures every box, pause, opened URL and restart while alive, so GUI tests
// never block and never leave the machine. Questions are answered from a queue.
class MessageRecorder
{
public:
    struct Box {
        quillon::BoxKind kind;
        QString title;
        QString text;
    };

    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    QList<Box> boxes;
    QList<int> pauses;
    QList<QUrl> openedUrls;
    QStringList startedPrograms;
    // Answers for boxes that offer more than OK; default Yes (or the only button).
    QList<QMessageBox::StandardButton> answers;

    void clear();
    QStringList texts() const;
    QString lastText() const;
    QString lastTitle() const;
};

// A refused connection's box: the program's own words, then "\n\nReason: ...". Its own words
// alone, for tests about which box was shown rather than why.
inline QString ownWords(const QString &text)
{
    const qsizetype reason = text.indexOf(QLatin1String("\n\nReason: "));
    return reason < 0 ? text : text.left(reason);
}
inline QStringList ownWords(QStringList texts)
{
    for (QString &text : texts)
        text = ownWords(text);
    return texts;
}
