/*
 * Pauses the thread, unless a hook takes the pause over, and reads the account name from the
 * environment.
 */
#include "system_seams.h"

#include <QThread>

namespace quillon {

namespace {
std::function<void(int)> &pauseHook()
{
    static std::function<void(int)> hook;
    return hook;
}
} // namespace

void pauseMs(int ms)
{
    // Without a hook a negative `ms` counts as 0, since the unsigned cast would make it a huge
    // pause.
    if (pauseHook())
        pauseHook()(ms);
    else
        QThread::msleep(static_cast<unsigned long>(ms > 0 ? ms : 0));
}

void setPauseHook(std::function<void(int)> hook) { pauseHook() = std::move(hook); }

QString accountUserName()
{
    for (const char *name : {"USERNAME", "USER", "LOGNAME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("NoName");
}

} // namespace quillon
