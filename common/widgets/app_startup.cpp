/*
 * Loads the translation for the user's UI language and fades windows in; the two functions share
 * no state. fadeIn only animates the opacity and leaves showing the window to the caller.
 */
#include "app_startup.h"

#include <QApplication>
#include <QLocale>
#include <QPropertyAnimation>
#include <QTranslator>
#include <QWidget>

namespace quillon {

bool installTranslator(QApplication &app, const QString &baseName)
{
    auto *translator = new QTranslator(&app);
    const QStringList languages = QLocale::system().uiLanguages();
    for (const QString &language : languages) {
        // name() gives the underscore form: "de-DE" with base "app_" looks for ":/i18n/app_de_DE".
        const QString name = baseName + QLocale(language).name();
        if (translator->load(QStringLiteral(":/i18n/") + name)) {
            app.installTranslator(translator);
            return true;
        }
    }
    // Without this the unused translator would live as long as `app`, its parent.
    delete translator;
    return false;
}

void fadeIn(QWidget *window)
{
    auto *animation = new QPropertyAnimation(window, "windowOpacity", window);
    animation->setDuration(1000);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // The window owns the animation; it stays alive after it stops.
    animation->start();
}

} // namespace quillon
