/*
 * Maps a bundle identifier to one lock file, so setups with equal identifiers contend for the same
 * lock.
 */
#include "TarvoCore/Services/AppRepository/SetupTurn.hpp"

#include "Platform/Crypto.hpp"

namespace tarvo {

namespace {

std::filesystem::path turnFile(const std::string& bundleIdentifier) {
    // Hashing keeps characters such as a slash out of the file name.
    return FileLock::runtimeFolder() /
           ("tarvo-setup-" + toHex(sha256(bundleIdentifier)).substr(0, 32) + ".lock");
}

} // namespace

SetupTurn::SetupTurn(const std::string& bundleIdentifier, const FileLock::WaitNotice& notice,
                     std::optional<std::chrono::milliseconds> limit)
    : lock_(turnFile(bundleIdentifier), notice, limit) {}

} // namespace tarvo
