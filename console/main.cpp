/*
 * Sets up the application and translator before building the sign-in window, then runs the event
 * loop.
 */
#include "app_startup.h"
#include "mainwidget.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    quillon::installTranslator(app, QStringLiteral("Quillon3_"));
    mainWidget window;
    quillon::fadeIn(&window);
    window.showNormal();
    return app.exec();
}
