/*
 * Shares state between a signal handler and the running program through process-wide atomics: the
 * signal that asked for the end, the children's process groups and the current exit note. Code
 * that polls the request leaves through throwIfInterrupted(), unless its own thread is shielded.
 * The shield count is per thread, so clean-up on one thread does not keep the others going.
 */
#include "Platform/InterruptCleanup.hpp"

#include <atomic>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace tarvo::interruptCleanup {

namespace {

constexpr int slotCount = 256;
// Static storage starts at zero, and zero marks a free slot.
std::atomic<pid_t> groups[slotCount];

std::atomic<int> requested{0};
// Counted, so that when an inner shield ends the outer one still holds.
thread_local int shieldDepth = 0;
std::atomic<const ForcedExitNote*> currentNote{nullptr};

const char* signalName(int number) {
    switch (number) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace

void requestInterruption(int number) noexcept {
    int none = 0;
    // Swaps only while 0 is stored: SIGTERM after SIGINT leaves SIGINT.
    requested.compare_exchange_strong(none, number);
}

int requestedInterruption() noexcept { return requested.load(); }

bool interruptionPending() noexcept { return shieldDepth == 0 && requested.load() != 0; }

Interrupted::Interrupted(int number)
    : Error(std::string("Interrupted by ") + signalName(number) + "."), signal_(number) {}

void throwIfInterrupted() {
    if (interruptionPending())
        throw Interrupted(requested.load());
}

InterruptionShield::InterruptionShield() noexcept { ++shieldDepth; }

InterruptionShield::~InterruptionShield() { --shieldDepth; }

// text_ is declared before previous_, so the text is complete before the exchange lets a handler
// see the note. Notes form a stack through previous_ and must end in reverse order.
ForcedExitNote::ForcedExitNote(std::string text)
    : text_(std::move(text) + "\n"), previous_(currentNote.exchange(this)) {}

ForcedExitNote::~ForcedExitNote() { currentNote.store(previous_); }

void ForcedExitNote::writeCurrent() noexcept {
    const ForcedExitNote* note = currentNote.load();
    if (!note)
        return;
    const char* data = note->text_.data();
    std::size_t left = note->text_.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written <= 0)
            return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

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
    // Free slots are skipped, as kill() with 0 would signal the caller's own process group; a
    // negative id addresses a whole group.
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

// Saves the old mask for the destructor to restore, so with nested blocks the signals stay held
// until the outermost ends.
InterruptionBlock::InterruptionBlock() noexcept {
    const sigset_t set = interruptionSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptionBlock::~InterruptionBlock() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

} // namespace tarvo::interruptCleanup
