/*
 * Creates the channel on the first call, thread-safely, for every caller.
 */
#include "TarvoNotarization/NotarizeLog.hpp"

namespace tarvo {

const Log& notarizeLog() {
    static const Log instance("notarize");
    return instance;
}

} // namespace tarvo
