#pragma once

#include "program.h"

namespace quillon {

// (Re)creates the process's default QMYSQL connection to "HelpDesk" from the
// loaded settings and opens it; true when it opened. A client whose account may
// open only the per-employee views' database opens that one instead.
bool openDatabase(Program program);

// Result of the last openDatabase().
bool isDatabaseConnected();

} // namespace quillon
