#pragma once

#include "connection_settings.h"

class QWidget;

namespace quillon {

enum class SaveOutcome { RefusedEmpty, Written, WriteFailed };

// Validates the four form texts, writes the file, reports in a box and restarts the program.
SaveOutcome saveConnectionSettings(QWidget *parent, Program program, const QString &host,
                                   const QString &userName, const QString &password,
                                   const QString &port);

} // namespace quillon
