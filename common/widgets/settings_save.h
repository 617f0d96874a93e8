#pragma once

#include "connection_settings.h"

class QWidget;

namespace quillon {

enum class SaveOutcome { RefusedEmpty, RefusedCaFile, Written, WriteFailed };

// Validates the form's texts, writes the file, reports in a box and restarts the program.
// A CA file that holds no readable certificate is refused before anything is written.
SaveOutcome saveConnectionSettings(QWidget *parent, Program program, const QString &host,
                                   const QString &userName, const QString &password,
                                   const QString &port, const TlsSettings &tls = {});

} // namespace quillon
