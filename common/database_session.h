#pragma once

#include "program.h"

#include <QString>

class QSqlDatabase;

namespace quillon {

// (Re)creates the process's default QMYSQL connection to "HelpDesk" from the
// loaded settings and opens it; true when it opened. A client whose account may
// open only the per-employee views' database opens that one instead.
bool openDatabase(Program program);

// Result of the last openDatabase().
bool isDatabaseConnected();

// A session of a worker thread's own, made like the program's: connection `from`'s settings
// under `name`, opened after the same check of the server's name where the settings ask for
// it (the driver checks only the chain). Call it on the worker thread; false with the reason.
bool openWorkerSession(QSqlDatabase *db, const QString &from, const QString &name, QString *error);

} // namespace quillon
