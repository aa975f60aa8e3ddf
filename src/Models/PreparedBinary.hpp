#pragma once

#include "Models/BundleInfo.hpp"

#include <string>

namespace tarvo {

/// The one package file that preparation hands to publishing. Never encoded or compared.
struct PreparedBinary {
    /// The disk image or ZIP archive to upload.
    Url fileURL;
    BundleInfo bundleInfo;
    /// The package's Ed25519 signature as padded standard Base64 (88 characters).
    std::string signature;
    /// True when preparation made the file in a temporary place, so that it is deleted once
    /// published; never true for the user's own disk image or ZIP archive.
    bool shouldCleanup = false;
};

} // namespace tarvo
