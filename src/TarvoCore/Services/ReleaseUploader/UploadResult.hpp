#pragma once

#include "Models/App.hpp"
#include "Models/Release.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo {

/// The fixed-name copy that an upload did not make although the release went out: the
/// release is live, only the app's stable download link serves another build (or nothing).
struct LatestCopyFailure {
    std::string sourceFilename;
    std::string destinationFilename;
    /// The storage's own text of the failure.
    std::string reason;
};

/// What an upload returns: where the package can be downloaded and the release as the
/// destination now stores it. Never encoded or stored.
struct UploadResult {
    /// Where the package can be downloaded; absent when the destination gives no link.
    std::optional<Url> downloadURL;
    std::int64_t fileSize = 0;
    Release release;
    /// The app the release belongs to, as the uploader holds it.
    App app;
    /// Set when the release was published but its fixed-name copy failed.
    std::optional<LatestCopyFailure> latestCopyFailure;
};

} // namespace tarvo
