#pragma once

#include "Models/ServerApp.hpp"
#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/Services/IconPNGWriter.hpp"
#include "TarvoCore/Services/ReleaseUploader/ReleaseUploaderProtocol.hpp"

#include <memory>

namespace tarvo {

/// Publishes the packages of a service-hosted app to the service: creates the release record,
/// streams the package into it and, best effort, uploads the bundle's icon. Keeps no state
/// between calls; API errors reach the caller unchanged. A release record whose package upload
/// failed is deleted again (best effort), so that a retry is not refused as a duplicate.
class TarvoReleaseUploader final : public ReleaseUploaderProtocol {
public:
    /// `writeIcon` (by default the icon converter) makes the 256-pixel PNG of the bundle's icon.
    TarvoReleaseUploader(std::shared_ptr<APIClient> apiClient, ServerApp app,
                         IconPNGWriter writeIcon = standardIconPNGWriter());

    /// Throws ReleaseError::duplicateVersion when the service already has a release of the
    /// app with the bundle's build number.
    void preflightCheck(const BundleInfo& bundleInfo) override;
    /// The result's download link is the service's for the release, else the app's own link;
    /// never the local package.
    UploadResult upload(const std::filesystem::path& fileURL, const BundleInfo& bundleInfo,
                        const std::string& signature, const ReleaseConfiguration& configuration) override;

private:
    ReleaseResponse uploadPackage(const std::filesystem::path& fileURL, const Uuid& releaseID);
    void uploadIcon(const Url& iconURL) noexcept;

    std::shared_ptr<APIClient> apiClient_;
    ServerApp app_;
    IconPNGWriter writeIcon_;
};

} // namespace tarvo
