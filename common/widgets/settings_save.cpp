#include "settings_save.h"

#include "platform_seams.h"
#include "server_tls.h"

#include <QCoreApplication>
#include <QFile>

namespace quillon {

SaveOutcome saveConnectionSettings(QWidget *parent, Program program, const QString &host,
                                   const QString &userName, const QString &password,
                                   const QString &port, const TlsSettings &tls)
{
    // Staff sign in with database accounts of their own: a console's file needs no account.
    const bool accountNeeded = program != Program::Console;
    if (host.isEmpty() || port.isEmpty() || (accountNeeded && (userName.isEmpty() || password.isEmpty()))) {
        showMessage(BoxKind::Warning, parent, QStringLiteral("Error"),
                    accountNeeded ? QStringLiteral("IP address or login name or password or port could not be empty!")
                                  : QStringLiteral("IP address or port could not be empty!"));
        return SaveOutcome::RefusedEmpty;
    }

    const bool trim = program == Program::Console;
    const auto value = [trim](const QString &text) { return trim ? text.trimmed() : text; };
    // A typo here would only show as a failed connection after the restart.
    TlsSettings savedTls = tls;
    savedTls.caFile = tls.caFile.trimmed();
    // The dialog has no switch for it: a file that turned encryption off keeps saying so until a CA is named.
    savedTls.off = !savedTls.enabled() && connectionSettings().tls.off;
    if (savedTls.enabled() && !readCaCertificates(resolveSettingsPath(savedTls.caFile), nullptr)) {
        showMessage(BoxKind::Warning, parent, QStringLiteral("Error"),
                    QStringLiteral("The CA certificate file could not be read: %1").arg(savedTls.caFile));
        return SaveOutcome::RefusedCaFile;
    }
    const QByteArray document =
        serializeConnectionSettings(value(host), value(password), value(port), value(userName), savedTls);

    const bool written = writeSettingsFile(settingsFilePath(), document);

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
    QCoreApplication::quit();
    startDetachedProgram(QCoreApplication::applicationFilePath());
    return outcome;
}

} // namespace quillon
