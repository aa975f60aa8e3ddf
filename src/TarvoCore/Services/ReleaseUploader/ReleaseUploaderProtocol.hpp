#pragma once

#include "Models/BundleInfo.hpp"
#include "Models/ReleaseConfiguration.hpp"
#include "TarvoCore/Services/ReleaseUploader/UploadResult.hpp"

#include <filesystem>
#include <string>

namespace tarvo {

/// The destination of a prepared package: the service's hosting or the user's own storage.
class ReleaseUploaderProtocol {
public:
    virtual ~ReleaseUploaderProtocol() = default;

    /// Succeeds when the destination can accept the build; throws otherwise. Destinations
    /// without a check of their own accept every build.
    virtual void preflightCheck(const BundleInfo& bundleInfo) { (void)bundleInfo; }

    /// Stores the package and the release at the destination. `signature` is the package's
    /// Ed25519 signature in Base64.
    virtual UploadResult upload(const std::filesystem::path& fileURL, const BundleInfo& bundleInfo,
                                const std::string& signature, const ReleaseConfiguration& configuration) = 0;
};

} // namespace tarvo
