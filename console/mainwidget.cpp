#include "mainwidget.h"

#include "connection_settings.h"
#include "database_connection.h"

mainWidget::mainWidget(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Quillon"));
    quillon::loadConnectionSettings(quillon::Program::Console);
    quillon::connectDatabase(quillon::Program::Console, this);
}
