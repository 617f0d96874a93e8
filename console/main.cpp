#include "app_startup.h"
#include "mainwidget.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    quillon::installTranslator(app, QStringLiteral("Quillon3_"));
    mainWidget window;
    window.show();
    quillon::fadeIn(&window);
    return app.exec();
}
