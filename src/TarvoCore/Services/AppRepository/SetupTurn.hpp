#pragma once

#include "Platform/FileLock.hpp"

#include <string>

namespace tarvo {

/// The turn of one setup of an app (its keys stored, then the app): two setups of one app at once,
/// in any program of the user, take turns, so the second finds the first's app and stores no key
/// over the one that app names. Only setups of the same app wait for it; the settings file's own
/// lock is taken inside the turn just for the short step that stores the app. Throws what
/// FileLock throws (std::errc::timed_out once `limit` has passed).
class SetupTurn {
public:
    SetupTurn(const std::string& bundleIdentifier, const FileLock::WaitNotice& notice = {},
              std::optional<std::chrono::milliseconds> limit = std::nullopt);

private:
    FileLock lock_;
};

} // namespace tarvo
