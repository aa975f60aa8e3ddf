#include "TarvoCore/Services/Storage/AppcastStorageProvider.hpp"

#include "Platform/FileLock.hpp"
#include "Platform/Log.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"

#include <fmt/format.h>

#include <chrono>
#include <random>
#include <thread>

namespace tarvo {

std::string AppcastStorageProvider::updateAppcast(
    const std::function<std::string(const std::optional<std::string>&)>& change,
    const std::function<bool(const std::string&)>& holds) {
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
    for (int attempt = 1; attempt <= appcastUpdateAttempts; ++attempt) {
        if (attempt > 1) {
            // Writers that met here would meet again at once: each waits a different while.
            const auto pause = std::chrono::milliseconds(100 * attempt + std::random_device{}() % 200);
            std::this_thread::sleep_for(pause);
        }
        const AppcastCopy read = downloadAppcastCopy();
        const std::string written = change(read.bytes);
        if (!uploadAppcastIfUnchanged(written, read)) {
            log.info("The appcast changed after it was read (attempt {}); merging again", attempt);
            continue;
        }
        // A writer elsewhere that neither takes the lock nor meets a condition may still have
        // written over this feed: it must hold what was written.
        const std::optional<std::string> stored = downloadAppcast();
        if (stored && holds(*stored))
            return written;
        log.info("The appcast read back lacks this change (attempt {}); merging again", attempt);
    }
    throw AppcastStorageError::uploadFailed(fmt::format(
        "The appcast was changed by another writer each time this change was written into it ({} tries); "
        "it does not hold this change. Try again once the other release or edit is done.",
        appcastUpdateAttempts));
}

} // namespace tarvo
