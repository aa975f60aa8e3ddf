#include "TarvoCore/Services/Storage/AppcastStorageProvider.hpp"

#include "Platform/FileLock.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "Platform/Log.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <random>
#include <thread>

namespace tarvo {

namespace {

/// Sleeps in short steps, so that a signal's request to end is taken at once.
void pauseUnlessInterrupted(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!interruptCleanup::interruptionPending()) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

} // namespace

std::optional<std::filesystem::path> AppcastStorageProvider::lockFileOrFailure() const {
    try {
        return appcastLockFile();
    } catch (const std::filesystem::filesystem_error& failure) {
        throw AppcastStorageError::uploadFailed(
            fmt::format("Cannot lock the appcast for writing: {}", failure.what()));
    }
}

void AppcastStorageProvider::checkAppcastLock() const { (void)lockFileOrFailure(); }

void AppcastStorageProvider::lockAppcast(std::optional<FileLock>& lock) const {
    // Held for the whole cycle, network included: another release on this computer waits for it.
    const std::optional<std::filesystem::path> lockFile = lockFileOrFailure();
    try {
        if (lockFile)
            lock.emplace(*lockFile, lockWaitNotice_);
    } catch (const std::filesystem::filesystem_error& failure) {
        throw AppcastStorageError::uploadFailed(
            fmt::format("Cannot lock the appcast for writing: {}", failure.what()));
    }
}

void AppcastStorageProvider::underAppcastLock(const std::function<void()>& step) {
    std::optional<FileLock> lock;
    lockAppcast(lock);
    step();
}

std::string AppcastStorageProvider::updateAppcast(const AppcastChange& change) {
    WriteState state;
    // Kept through the taking back too: what it reads of the feed stays so while it decides.
    std::optional<FileLock> lock;
    try {
        lockAppcast(lock);
        return updateUnderLock(change, state);
    } catch (const AppcastOutcomeUnknown&) {
        // Nothing is taken back: the change may be in the feed, or may still get there.
        throw;
    } catch (...) {
        if (state.sending || state.mayLand) {
            // A write of this change may be in the feed, or may still get there: nothing is
            // taken back, and the failure says that the outcome is open.
            std::string cause = "Unknown error";
            try {
                throw;
            } catch (const std::exception& failure) {
                cause = failure.what();
            } catch (...) {
            }
            throw AppcastOutcomeUnknown(cause);
        }
        // Also when a signal ended the wait for the lock or a try before its write was sent.
        if (change.abandon) {
            const interruptCleanup::InterruptionShield cleanup;
            try {
                change.abandon();
            } catch (const std::exception& failure) {
                Log("appcast").info("What was stored for the change could not be taken back: {}",
                                    failure.what());
            }
        }
        throw;
    }
}

bool AppcastStorageProvider::feedHolds(const AppcastChange& change, const std::string& failure) {
    std::optional<std::string> stored;
    try {
        stored = downloadAppcast();
    } catch (const std::exception& unread) {
        throw AppcastOutcomeUnknown(fmt::format("{} The appcast could not be read afterwards to "
                                                "tell whether the write took effect: {}",
                                                failure, unread.what()));
    }
    return stored && change.holds(*stored);
}

std::string AppcastStorageProvider::updateUnderLock(const AppcastChange& change, WriteState& state) {
    static const Log log("appcast");
    const AppcastRetryPolicy& policy = retryPolicy_;
    const auto started = policy.now();
    std::mt19937 random(std::random_device{}());
    std::chrono::milliseconds longest = policy.firstPause;
    int attempt = 0;
    // The failure of the last try, when it failed rather than met another writer.
    std::exception_ptr lastFailure;
    for (;;) {
        if (++attempt > 1) {
            // Writers that met here would meet again at once: each waits a different while,
            // longer each time, so that a slow server's queue of writers drains.
            const std::chrono::milliseconds pause(
                std::uniform_int_distribution<std::int64_t>(longest.count() / 2, longest.count())(random));
            if (policy.now() + pause - started > policy.budget) {
                --attempt;
                break;
            }
            (policy.pause ? policy.pause : pauseUnlessInterrupted)(pause);
            longest = std::min(longest * 2, policy.longestPause);
        }
        interruptCleanup::throwIfInterrupted();
        const AppcastCopy read = downloadAppcastCopy();
        if (attempt > 1 && read.bytes && change.holds(*read.bytes)) {
            // A write whose answer was lost, or that landed late, is in the feed: made again,
            // it would be made twice.
            log.info("The appcast already holds this change (attempt {})", attempt);
            state.mayLand = false;
            if (change.afterWrite)
                change.afterWrite();
            return *read.bytes;
        }
        const std::string written = change.apply(read.bytes);
        interruptCleanup::throwIfInterrupted();
        lastFailure = nullptr;
        {
            // Once sent, the write may be in the feed for everyone to see: it runs to its
            // answer, and the outcome told must be the feed's.
            const interruptCleanup::InterruptionShield sending;
            state.sending = true;
            std::optional<bool> taken;
            try {
                taken = uploadAppcastIfUnchanged(written, read);
            } catch (const std::exception& failure) {
                const auto* write = dynamic_cast<const AppcastWriteFailure*>(&failure);
                // Only the feed tells whether the write took effect; when it cannot be read,
                // the outcome stays open.
                if (feedHolds(change, failure.what())) {
                    log.info("The appcast write failed ({}) but the feed holds it", failure.what());
                    taken = true;
                } else {
                    // An answered write is over: the feed read since then settles it. One
                    // without an answer may still be on its way, and only a later write that
                    // the server takes or refuses on its condition settles it.
                    if (write && !write->answered())
                        state.mayLand = true;
                    state.sending = false;
                    if (!write || !write->retryable())
                        throw;
                    log.info("The appcast write failed ({}) and the feed lacks it (attempt {}); trying again",
                             failure.what(), attempt);
                    lastFailure = std::current_exception();
                    continue;
                }
            }
            if (!*taken && state.mayLand) {
                // Refused on its condition after an earlier write of this change got no answer:
                // that write, landing late, may be what changed the feed. Neither can land any
                // more (both were made on a feed read before), so the feed as read now says
                // which it was; one that cannot be read leaves the outcome open.
                if (feedHolds(change, "An earlier write of the appcast got no answer, and the next one "
                                      "was refused because the appcast had changed meanwhile, perhaps "
                                      "by that write.")) {
                    log.info("The appcast write was refused, but an earlier one of this change landed");
                    taken = true;
                }
                state.mayLand = false;
            }
            if (!*taken) {
                // Refused on its condition: the feed is no longer the one read, so neither this
                // write nor an earlier one of this change that is still on its way (it was made
                // on a feed read before) can land any more.
                state.sending = false;
                state.mayLand = false;
                log.info("The appcast changed after it was read (attempt {}); merging again", attempt);
                continue;
            }
        }
        if (change.afterWrite)
            change.afterWrite();
        const interruptCleanup::InterruptionShield readingBack;
        // A writer elsewhere that neither takes the lock nor meets a condition may still have
        // written over this feed: it must hold what was written.
        std::optional<std::string> stored;
        try {
            stored = downloadAppcast();
        } catch (const std::exception& unread) {
            // The storage took the write; only the check is missing.
            log.info("The appcast could not be read back: {}", unread.what());
            return written;
        }
        // The feed as written holds the change; only another feed needs to be looked into.
        if (stored && (*stored == written || change.holds(*stored)))
            return written;
        state.sending = false;
        log.info("The appcast read back lacks this change (attempt {}); merging again", attempt);
    }
    if (lastFailure)
        std::rethrow_exception(lastFailure);
    throw AppcastStorageError::uploadFailed(fmt::format(
        "The appcast was changed by another writer each time this change was written into it ({} tries); "
        "it does not hold this change. Try again once the other release or edit is done.",
        attempt));
}

} // namespace tarvo
