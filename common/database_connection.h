#pragma once

#include "connection_settings.h"

class QWidget;

namespace quillon {

// (Re)creates the process's default QMYSQL connection to "HelpDesk" from the
// loaded settings and opens it. On failure shows the program's warning once.
bool connectDatabase(Program program, QWidget *parent = nullptr);

// Result of the last connectDatabase().
bool isDatabaseConnected();

} // namespace quillon
