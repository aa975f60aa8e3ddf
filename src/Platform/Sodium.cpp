/*
 * Makes one thread-safe attempt to initialise libsodium and remembers its result, failure
 * included.
 */
#include "Platform/Sodium.hpp"

#include "Platform/Error.hpp"

#include <sodium.h>

namespace tarvo {

void ensureSodium() {
    // 1 means already initialised, so it passes too.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw Error("The cryptography library could not be initialised");
}

} // namespace tarvo
