#include "Platform/ProcessSecrets.hpp"

#include "Platform/EndedRunSweep.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace tarvo {

void protectProcessSecrets() noexcept {
    // Both: the limit alone leaves a core-dump helper (a pipe in core_pattern) free to collect
    // the memory, and an undumpable process cannot be attached to either.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    EndedRunSweep::atStart();
}

} // namespace tarvo
