#pragma once

#include "connection_settings.h"
#include "database_session.h"

class QWidget;

namespace quillon {

// Opens the default connection (openDatabase); on failure shows the program's warning once.
bool connectDatabase(Program program, QWidget *parent = nullptr);

} // namespace quillon
