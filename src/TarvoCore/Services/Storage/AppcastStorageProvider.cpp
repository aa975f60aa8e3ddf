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

std::string AppcastStorageProvider::updateAppcast(const AppcastChange& change) {
    // Set while a write was sent that may be in the feed: what the caller stored for the change
    // is then no longer its own to take back.
    bool maybeWritten = false;
    try {
        return updateUnderLock(change, maybeWritten);
    } catch (...) {
        // Also when a signal ended the wait for the lock or a try before its write was sent.
        if (!maybeWritten && change.abandon) {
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

std::string AppcastStorageProvider::updateUnderLock(const AppcastChange& change, bool& maybeWritten) {
    static const Log log("appcast");
    // Held for the whole cycle, network included: another release on this computer waits for it.
    std::optional<FileLock> lock;
    try {
        if (const std::optional<std::filesystem::path> lockFile = appcastLockFile())
            lock.emplace(*lockFile, lockWaitNotice_);
    } catch (const std::filesystem::filesystem_error& failure) {
        throw AppcastStorageError::uploadFailed(
            fmt::format("Cannot lock the appcast for writing: {}", failure.what()));
    }
    const AppcastRetryPolicy& policy = retryPolicy_;
    const auto started = policy.now();
    std::mt19937 random(std::random_device{}());
    std::chrono::milliseconds longest = policy.firstPause;
    int attempt = 0;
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
            // A write whose answer was lost, or that a retried request found already made,
            // is in the feed: made again, it would be made twice.
            log.info("The appcast already holds this change (attempt {})", attempt);
            maybeWritten = true;
            if (change.afterWrite)
                change.afterWrite();
            return *read.bytes;
        }
        const std::string written = change.apply(read.bytes);
        interruptCleanup::throwIfInterrupted();
        {
            // Once sent, the write may be in the feed for everyone to see: it runs to its
            // answer, and the outcome told must be the feed's.
            const interruptCleanup::InterruptionShield sending;
            maybeWritten = true;
            try {
                if (!uploadAppcastIfUnchanged(written, read)) {
                    maybeWritten = false;
                    log.info("The appcast changed after it was read (attempt {}); merging again", attempt);
                    continue;
                }
            } catch (const std::exception& failure) {
                // No usable answer (or a failure answered for a write that took effect all
                // the same): the feed tells. When it cannot be read, the write's own error
                // stands, and the outcome stays open.
                const std::exception_ptr writeFailure = std::current_exception();
                std::optional<std::string> stored;
                try {
                    stored = downloadAppcast();
                } catch (const std::exception& unread) {
                    log.info("The appcast could not be read after a failed write: {}", unread.what());
                    std::rethrow_exception(writeFailure);
                }
                if (!stored || !change.holds(*stored)) {
                    maybeWritten = false;
                    throw;
                }
                log.info("The appcast write failed ({}) but the feed holds it", failure.what());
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
        maybeWritten = false;
        log.info("The appcast read back lacks this change (attempt {}); merging again", attempt);
    }
    throw AppcastStorageError::uploadFailed(fmt::format(
        "The appcast was changed by another writer each time this change was written into it ({} tries); "
        "it does not hold this change. Try again once the other release or edit is done.",
        attempt));
}

} // namespace tarvo
