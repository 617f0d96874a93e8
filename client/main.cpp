/*
 * Starts the client, with the translator installed before the dialog and its texts are built.
 */
#include "app_startup.h"
#include "quillonclientdialog.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    quillon::installTranslator(app, QStringLiteral("QuillonClient_"));
    QuillonClientDialog dialog;
    quillon::fadeIn(&dialog);
    dialog.show();
    return app.exec();
}
