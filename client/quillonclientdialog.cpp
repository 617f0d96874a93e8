#include "quillonclientdialog.h"

#include "connection_settings.h"
#include "database_connection.h"

QuillonClientDialog::QuillonClientDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Quillon"));
    quillon::loadConnectionSettings(quillon::Program::Client);
    quillon::connectDatabase(quillon::Program::Client, this);
}
