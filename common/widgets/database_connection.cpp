#include "database_connection.h"

#include "platform_seams.h"

namespace quillon {

bool connectDatabase(Program program, QWidget *parent)
{
    const bool opened = openDatabase(program);
    if (!opened) {
        showMessage(BoxKind::Warning, parent, QStringLiteral("Database Error"),
                    program == Program::Client
                        ? QStringLiteral("Could not connect to database server, pls check your connection...")
                        : QStringLiteral("Could not connect to database, pls check..."));
    }
    return opened;
}

} // namespace quillon
