/*
 * Routes message boxes, URL opening, program starts and secret prompts through replaceable hooks.
 * Each call looks at its hook first and falls back to the Qt function when none is set. The hooks
 * are shared by the whole process, so one that is set stays in force until it is replaced.
 */
#include "platform_seams.h"

#include <QDesktopServices>
#include <QInputDialog>
#include <QProcess>

namespace quillon {

namespace {
// A function-local static is built at first use, so a setter called during another file's static
// initialisation finds it ready. Returning a reference lets the setter assign into it; the three
// accessors below work alike.
MessageHook &messageHook()
{
    static MessageHook hook;
    return hook;
}
std::function<bool(const QUrl &)> &urlOpener()
{
    static std::function<bool(const QUrl &)> hook;
    return hook;
}
std::function<bool(const QString &)> &programStarter()
{
    static std::function<bool(const QString &)> hook;
    return hook;
}
SecretPrompt &secretPrompt()
{
    static SecretPrompt hook;
    return hook;
}
} // namespace

QMessageBox::StandardButton showMessage(BoxKind kind, QWidget *parent, const QString &title,
                                        const QString &text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    // The hook is not given defaultButton, so a test cannot see which button was preselected.
    if (messageHook())
        return messageHook()(kind, parent, title, text, buttons);
    switch (kind) {
    case BoxKind::Information:
        return QMessageBox::information(parent, title, text, buttons, defaultButton);
    case BoxKind::Warning:
        return QMessageBox::warning(parent, title, text, buttons, defaultButton);
    case BoxKind::Critical:
        return QMessageBox::critical(parent, title, text, buttons, defaultButton);
    case BoxKind::Question:
        return QMessageBox::question(parent, title, text, buttons, defaultButton);
    }
    // Reached only by a value outside the enumerators.
    return QMessageBox::NoButton;
}

// An empty function brings the real boxes back.
void setMessageHook(MessageHook hook) { messageHook() = std::move(hook); }

bool openUrl(const QUrl &url)
{
    if (urlOpener())
        return urlOpener()(url);
    return QDesktopServices::openUrl(url);
}

void setUrlOpener(std::function<bool(const QUrl &)> opener) { urlOpener() = std::move(opener); }

bool startDetachedProgram(const QString &program)
{
    if (programStarter())
        return programStarter()(program);
    return QProcess::startDetached(program, {});
}

void setProgramStarter(std::function<bool(const QString &)> starter)
{
    programStarter() = std::move(starter);
}

QString askSecret(QWidget *parent, const QString &title, const QString &label)
{
    if (secretPrompt())
        return secretPrompt()(parent, title, label);
    // getText gives an empty string on cancel, so callers cannot tell that from an empty entry.
    return QInputDialog::getText(parent, title, label, QLineEdit::Password);
}

void setSecretPrompt(SecretPrompt prompt)
{
    secretPrompt() = std::move(prompt);
}

} // namespace quillon
