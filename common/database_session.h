#pragma once

namespace quillon {

// (Re)creates the process's default QMYSQL connection to "HelpDesk" from the
// loaded settings and opens it; true when it opened.
bool openDatabase();

// Result of the last openDatabase().
bool isDatabaseConnected();

} // namespace quillon
