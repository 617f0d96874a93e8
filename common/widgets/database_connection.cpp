#include "database_connection.h"

#include "platform_seams.h"

namespace quillon {

bool connectDatabase(Program program, QWidget *parent)
{
    const bool opened = openDatabase(program);
    if (!opened) {
        // The reason in words, not only on stderr: a refused certificate must not look like a cable fault.
        const QString reason = lastConnectionRefusal();
        showMessage(BoxKind::Warning, parent, QStringLiteral("Database Error"),
                    (program == Program::Client
                         ? QStringLiteral("Could not connect to database server, pls check your connection...")
                         : QStringLiteral("Could not connect to database, pls check..."))
                        + (reason.isEmpty() ? QString() : QStringLiteral("\n\nReason: %1.").arg(reason)));
    }
    return opened;
}

} // namespace quillon
