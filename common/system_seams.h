#pragma once

#include <QString>

#include <functional>

// The seams of the process that need no window: blocking pauses and the account name.
namespace quillon {

// Blocks the calling thread for `ms`, as the chat bind and the reconnect pauses require.
void pauseMs(int ms);
void setPauseHook(std::function<void(int)> hook);

// Account name for chat and cases: USERNAME, then USER, then LOGNAME, else "NoName".
QString accountUserName();

} // namespace quillon
