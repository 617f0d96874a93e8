/*
 * Installs four hooks that record each call and return at once, and takes them out again on
 * destruction. Tests queue their answers beforehand and read the recorded lists afterwards.
 */
#include "message_recorder.h"

MessageRecorder::MessageRecorder()
{
    quillon::setMessageHook([this](quillon::BoxKind kind, QWidget *, const QString &title,
                                   const QString &text, QMessageBox::StandardButtons buttons) {
        boxes.append({kind, title, text});
        // Queued answers go out in order to whichever box comes next, with no check that it offers
        // that button. With the queue empty, Yes|No gives Yes and Ok|Cancel gives Ok.
        if (!answers.isEmpty())
            return answers.takeFirst();
        if (buttons.testFlag(QMessageBox::Yes))
            return QMessageBox::Yes;
        if (buttons.testFlag(QMessageBox::Ok))
            return QMessageBox::Ok;
        return QMessageBox::NoButton;
    });
    quillon::setPauseHook([this](int ms) { pauses.append(ms); });
    quillon::setUrlOpener([this](const QUrl &url) {
        openedUrls.append(url);
        return true;
    });
    quillon::setProgramStarter([this](const QString &program) {
        startedPrograms.append(program);
        return true;
    });
}

MessageRecorder::~MessageRecorder()
{
    // The hooks hold this object's address, so they must not outlive it.
    quillon::setMessageHook({});
    quillon::setPauseHook({});
    quillon::setUrlOpener({});
    quillon::setProgramStarter({});
}

void MessageRecorder::clear()
{
    boxes.clear();
    pauses.clear();
    openedUrls.clear();
    startedPrograms.clear();
    answers.clear();
}

QStringList MessageRecorder::texts() const
{
    QStringList result;
    for (const Box &box : boxes)
        result << box.text;
    return result;
}

QString MessageRecorder::lastText() const { return boxes.isEmpty() ? QString() : boxes.last().text; }
QString MessageRecorder::lastTitle() const { return boxes.isEmpty() ? QString() : boxes.last().title; }
