#include "TarvoCore/Services/ReleaseUploader/TarvoReleaseUploader.hpp"

#include "Platform/InterruptCleanup.hpp"
#include "Platform/Log.hpp"
#include "TarvoAPI/ModelConversions.hpp"
#include "TarvoCore/Services/ReleasePublisher/ReleaseError.hpp"
#include "TarvoCore/Services/ReleaseUploader/PackageFile.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

namespace tarvo {

TarvoReleaseUploader::TarvoReleaseUploader(std::shared_ptr<APIClient> apiClient, ServerApp app,
                                           IconPNGWriter writeIcon)
    : apiClient_(std::move(apiClient)), app_(std::move(app)), writeIcon_(std::move(writeIcon)) {}

void TarvoReleaseUploader::preflightCheck(const BundleInfo& bundleInfo) {
    // Only the build number counts: the service refuses a second package of one build.
    const AppResponse record = apiClient_->fetchApp(app_.bundleIdentifier);
    const bool taken =
        std::any_of(record.releases.begin(), record.releases.end(),
                    [&](const ReleaseResponse& r) { return r.bundleVersion == bundleInfo.version; });
    if (taken)
        throw ReleaseError::duplicateVersion(bundleInfo.version);
}

UploadResult TarvoReleaseUploader::upload(const std::filesystem::path& fileURL, const BundleInfo& bundleInfo,
                                          const std::string& signature,
                                          const ReleaseConfiguration& configuration) {
    const std::int64_t fileSize = packageFileSize(fileURL);
    // A signal that cut the creating request short could leave a record on the service whose
    // id this run never learns, and so cannot remove: the request runs to its answer (its
    // deadline bounds it), and the interruption is taken right after, through the rollback.
    std::optional<interruptCleanup::InterruptionShield> creating(std::in_place);
    const ReleaseResponse created = apiClient_->createRelease({
        .title = bundleInfo.versionDescription(),
        .bundleVersion = bundleInfo.version,
        .bundleVersionString = bundleInfo.versionString,
        .releaseNotes = configuration.releaseNotes,
        .minimumSystemVersion = bundleInfo.minimumSystemVersion,
        .fileSize = fileSize,
        .signature = signature,
        .isPublished = configuration.isPublished,
        .channel = configuration.channel,
        .isPhasedRollout = configuration.isPhasedRollout,
        .isCritical = configuration.isCritical,
        .criticalUpdateBelowReleaseID = std::nullopt,
        .appID = app_.id,
    });
    creating.reset();
    const ReleaseResponse uploaded = uploadPackage(fileURL, created.id);
    if (bundleInfo.appIcon)
        uploadIcon(*bundleInfo.appIcon);
    // The local package is no download link: the publisher deletes it after the upload.
    std::optional<Url> downloadURL = uploaded.downloadURL;
    if (!downloadURL)
        downloadURL = app_.downloadURL();
    return UploadResult{
        .downloadURL = std::move(downloadURL),
        .fileSize = fileSize,
        .release = toRelease(uploaded),
        .app = App(app_),
    };
}

ReleaseResponse TarvoReleaseUploader::uploadPackage(const std::filesystem::path& fileURL,
                                                    const Uuid& releaseID) {
    try {
        interruptCleanup::throwIfInterrupted();
        return apiClient_->uploadBinary(fileURL, releaseID);
    } catch (...) {
        // A record without its package would make the service refuse the retry as a duplicate
        // build number. Removing it is best effort: the upload's own error is the one to report.
        // It is removed also when a signal stopped the upload: this is that signal's clean-up.
        try {
            const interruptCleanup::InterruptionShield cleanup;
            apiClient_->deleteRelease(releaseID);
        } catch (const std::exception& error) {
            Log("upload").info("The release without its package could not be removed: {}", error.what());
        }
        throw;
    }
}

void TarvoReleaseUploader::uploadIcon(const Url& iconURL) noexcept {
    // The icon only decorates the service's pages: no failure here may fail the release.
    std::filesystem::path png;
    try {
        png = writeIcon_(iconURL, 256);
    } catch (const std::exception& error) {
        Log("upload").info("The app icon could not be converted: {}", error.what());
        return;
    }
    try {
        apiClient_->uploadAppIcon(png, app_.id);
    } catch (const std::exception& error) {
        Log("upload").info("The app icon could not be uploaded: {}", error.what());
    }
    std::error_code ignored;
    std::filesystem::remove(png, ignored);
}

} // namespace tarvo
