#include "Platform/InterruptCleanup.hpp"

#include <atomic>
#include <pthread.h>

namespace tarvo::interruptCleanup {

namespace {

constexpr int slotCount = 256;
std::atomic<pid_t> groups[slotCount];

} // namespace

void addChildGroup(pid_t group) noexcept {
    for (auto& slot : groups) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, group))
            return;
    }
}

void removeChildGroup(pid_t group) noexcept {
    for (auto& slot : groups) {
        pid_t expected = group;
        if (slot.compare_exchange_strong(expected, 0))
            return;
    }
}

void killChildGroups() noexcept {
    for (auto& slot : groups)
        if (const pid_t group = slot.load(); group > 0)
            ::kill(-group, SIGKILL);
}

sigset_t interruptionSignals() noexcept {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

InterruptionBlock::InterruptionBlock() noexcept {
    const sigset_t set = interruptionSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptionBlock::~InterruptionBlock() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

} // namespace tarvo::interruptCleanup
