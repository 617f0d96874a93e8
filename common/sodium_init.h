#pragma once

namespace quillon {

// Initialises libsodium once for the process; false when it cannot be used.
bool sodiumReady();

} // namespace quillon
