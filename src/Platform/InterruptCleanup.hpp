#pragma once

// What a program that ends on SIGINT, SIGTERM or SIGHUP must undo first, kept where a signal
// handler can reach it: the process groups of the children that are running (children run in
// groups of their own, so a terminal's Ctrl-C never reaches them; without this they would
// outlive the program), and the request to end, which the run's transfers and steps watch so
// that it ends through its own failure path (deleting what it created) rather than at once.

#include "Platform/Error.hpp"

#include <csignal>
#include <string>
#include <sys/types.h>

namespace tarvo::interruptCleanup {

/// Asks the run to end because of the signal `number`. Async-signal-safe; the first request
/// stays.
void requestInterruption(int number) noexcept;
/// The signal that asked the run to end, or 0.
int requestedInterruption() noexcept;
/// Whether the run was asked to end and this thread is not doing clean-up (see
/// InterruptionShield): then transfers stop and no new step starts.
bool interruptionPending() noexcept;

/// The run stopped at a safe point because a signal asked it to end.
class Interrupted : public Error {
public:
    explicit Interrupted(int number);
    int signal() const { return signal_; }

private:
    int signal_;
};

/// Throws Interrupted when interruptionPending().
void throwIfInterrupted();

/// Marks the clean-up that this thread does while it lives (deleting a record the run created,
/// say): its transfers and steps go on although the run was asked to end.
class InterruptionShield {
public:
    InterruptionShield() noexcept;
    ~InterruptionShield();
    InterruptionShield(const InterruptionShield&) = delete;
    InterruptionShield& operator=(const InterruptionShield&) = delete;
};

/// While it lives, a second signal, which ends the program at once (see
/// installInterruptHandling), first writes `text` to standard error: what the forced exit leaves
/// behind on the service and how to remove it. The innermost note of the process counts.
class ForcedExitNote {
public:
    explicit ForcedExitNote(std::string text);
    ~ForcedExitNote();
    ForcedExitNote(const ForcedExitNote&) = delete;
    ForcedExitNote& operator=(const ForcedExitNote&) = delete;

    /// Writes the note that lives now, if any, and a line feed. Async-signal-safe.
    static void writeCurrent() noexcept;

private:
    std::string text_;
    const ForcedExitNote* previous_;
};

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
