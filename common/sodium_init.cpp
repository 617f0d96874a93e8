/*
 * Runs libsodium's initialisation once and remembers whether it worked.
 */
#include "sodium_init.h"

#include <sodium.h>

namespace quillon {

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace quillon
