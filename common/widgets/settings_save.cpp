#include "settings_save.h"

#include "platform_seams.h"

#include <QCoreApplication>
#include <QFile>

namespace quillon {

SaveOutcome saveConnectionSettings(QWidget *parent, Program program, const QString &host,
                                   const QString &userName, const QString &password,
                                   const QString &port)
{
    if (host.isEmpty() || userName.isEmpty() || password.isEmpty() || port.isEmpty()) {
        showMessage(BoxKind::Warning, parent, QStringLiteral("Error"),
                    QStringLiteral("IP address or login name or password or port could not be empty!"));
        return SaveOutcome::RefusedEmpty;
    }

    const bool trim = program == Program::Console;
    const auto value = [trim](const QString &text) { return trim ? text.trimmed() : text; };
    const QByteArray document =
        serializeConnectionSettings(value(host), value(password), value(port), value(userName));

    QFile file(settingsFilePath());
    bool written = false;
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        written = file.write(document) == document.size() && file.flush();

    SaveOutcome outcome;
    if (written) {
        showMessage(BoxKind::Information, parent, QStringLiteral("Success"),
                    program == Program::Client
                        ? QStringLiteral("Your configuration were saved successful, The application will auto exit and auto restart again!")
                        : QStringLiteral("Your configuration were saved successful, pls restart application again!"));
        outcome = SaveOutcome::Written;
    } else {
        showMessage(BoxKind::Warning, parent, QStringLiteral("Error"),
                    QStringLiteral("Sorry, your configuration were saved failure, pls double check!"));
        outcome = SaveOutcome::WriteFailed;
    }
    file.close();
    QCoreApplication::quit();
    startDetachedProgram(QCoreApplication::applicationFilePath());
    return outcome;
}

} // namespace quillon
