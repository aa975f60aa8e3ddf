#pragma once

#include "Models/App.hpp"
#include "Models/Release.hpp"

#include <cstdint>
#include <optional>

namespace tarvo {

/// What an upload returns: where the package can be downloaded and the release as the
/// destination now stores it. Never encoded or stored.
struct UploadResult {
    /// Where the package can be downloaded; absent when the destination gives no link.
    std::optional<Url> downloadURL;
    std::int64_t fileSize = 0;
    Release release;
    /// The app the release belongs to, as the uploader holds it.
    App app;
};

} // namespace tarvo
