#pragma once

// What a program that ends on SIGINT, SIGTERM or SIGHUP must undo first, kept where a signal
// handler can reach it: the process groups of the children that are running. Children run in
// groups of their own, so a terminal's Ctrl-C never reaches them; without this they would
// outlive the program.

#include <csignal>
#include <sys/types.h>

namespace tarvo::interruptCleanup {

/// Records a running child's process group. Without room for it (more than 256 at once) the
/// group is not recorded. Safe to call from several threads.
void addChildGroup(pid_t group) noexcept;
/// Forgets the group once its child was reaped.
void removeChildGroup(pid_t group) noexcept;
/// Kills every recorded group with SIGKILL. Async-signal-safe.
void killChildGroups() noexcept;

/// The signals that end a program with cleanup: SIGINT, SIGTERM and SIGHUP.
sigset_t interruptionSignals() noexcept;

/// Holds SIGINT, SIGTERM and SIGHUP back on this thread while it lives, so a handler never
/// runs between a child's start and its recording (a signal that arrives meanwhile is
/// delivered when the block ends). Threads started meanwhile keep them blocked for good.
class InterruptionBlock {
public:
    InterruptionBlock() noexcept;
    ~InterruptionBlock();
    InterruptionBlock(const InterruptionBlock&) = delete;
    InterruptionBlock& operator=(const InterruptionBlock&) = delete;

private:
    sigset_t previous_;
};

} // namespace tarvo::interruptCleanup
