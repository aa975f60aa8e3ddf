#include "TarvoCore/Services/ReleaseUploader/TarvoReleaseUploader.hpp"

#include "Platform/InterruptCleanup.hpp"
#include "Platform/Log.hpp"
#include "TarvoAPI/ModelConversions.hpp"
#include "TarvoCore/Services/ReleasePublisher/ReleaseError.hpp"
#include "TarvoCore/Services/ReleaseUploader/PackageFile.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"
#include "TarvoCore/Services/UpdateKeyError.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <system_error>

namespace tarvo {

using serviceOutcome::describe;

namespace {

bool holds(const ReleaseResponse& record, const CreateReleaseRequest& request) {
    return record.title == request.title && record.bundleVersion == request.bundleVersion &&
           record.bundleVersionString == request.bundleVersionString &&
           record.releaseNotes == request.releaseNotes &&
           record.minimumSystemVersion == request.minimumSystemVersion &&
           record.fileSize == request.fileSize && record.channel == request.channel &&
           record.isPhasedRollout == request.isPhasedRollout && record.isCritical == request.isCritical &&
           record.isPublished == request.isPublished;
}

} // namespace

TarvoReleaseUploader::TarvoReleaseUploader(std::shared_ptr<APIClient> apiClient, ServerApp app,
                                           IconPNGWriter writeIcon)
    : apiClient_(std::move(apiClient)), app_(std::move(app)), writeIcon_(std::move(writeIcon)) {}

void TarvoReleaseUploader::requireSigningKey(std::vector<std::uint8_t> publicKey, std::string remedy) {
    signingKey_ = SigningKey{std::move(publicKey), std::move(remedy)};
}

void TarvoReleaseUploader::preflightCheck(const BundleInfo& bundleInfo) {
    const AppResponse record = apiClient_->fetchApp(app_.bundleIdentifier);
    // Checked against the service's record as read now: the app's key may have changed since
    // the app list was read (another setup of the app, say).
    if (signingKey_ && !matchesServiceKey(signingKey_->publicKey, record.edDSAPublicKey))
        throw UpdateKeyError::serviceKeyMismatch(app_.bundleIdentifier, *record.edDSAPublicKey,
                                                 signingKey_->remedy);
    // Only the build number counts: the service refuses a second package of one build.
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
    const ReleaseResponse created = createRecord({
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
    const ReleaseResponse uploaded = uploadPackage(fileURL, created);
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

std::vector<ReleaseResponse> TarvoReleaseUploader::releasesOfBuild(std::int64_t bundleVersion) {
    std::vector<ReleaseResponse> found;
    for (ReleaseResponse& release : apiClient_->fetchApp(app_.bundleIdentifier).releases)
        if (release.bundleVersion == bundleVersion)
            found.push_back(std::move(release));
    return found;
}

ReleaseResponse TarvoReleaseUploader::createRecord(const CreateReleaseRequest& request) {
    const std::int64_t build = request.bundleVersion;
    const std::string& bundle = app_.bundleIdentifier;
    // A record of the build made since the preflight is another run's. Checked again now, every
    // record of the build found after the creation is this run's or a rival's.
    if (!releasesOfBuild(build).empty())
        throw ReleaseError::duplicateVersion(build);
    interruptCleanup::throwIfInterrupted();
    // A signal that cut the creation or its settling short could leave a record on the service
    // whose id this run never learns, and so cannot remove: both run to their end (deadlines
    // bound them), and the interruption is taken right after, through the removal.
    const interruptCleanup::InterruptionShield shield;
    const interruptCleanup::ForcedExitNote note("Stopped while creating the release. " +
                                                serviceOutcome::releaseMayBeLeftText(build, bundle));
    std::optional<ReleaseResponse> created;
    std::exception_ptr lost;
    try {
        created = apiClient_->createRelease(request);
    } catch (...) {
        lost = std::current_exception();
        if (serviceOutcome::provesNotApplied(lost))
            throw;
    }
    std::vector<ReleaseResponse> ofBuild;
    try {
        ofBuild = releasesOfBuild(build);
    } catch (const std::exception& readFailure) {
        if (!created)
            throw Error("The service gave no answer to the release's creation (" + describe(lost) +
                        "), and the app's releases could not be read afterwards (" + readFailure.what() +
                        "). " + serviceOutcome::releaseMayBeLeftText(build, bundle));
        // Without the list, another run's record of this build cannot be ruled out.
        removeRecord(*created);
        throw Error("The app's releases could not be read to make sure build " + std::to_string(build) +
                    " has no other record (" + readFailure.what() + "); this run withdrew its own.");
    }
    if (!created) {
        // Only a record that holds what this run sent can be its own.
        std::vector<ReleaseResponse> mine;
        std::copy_if(ofBuild.begin(), ofBuild.end(), std::back_inserter(mine),
                     [&](const ReleaseResponse& found) { return holds(found, request); });
        if (mine.empty())
            std::rethrow_exception(lost);
        if (mine.size() > 1)
            throw Error("The service gave no answer to the release's creation (" + describe(lost) +
                        "), and it now holds " + std::to_string(mine.size()) + " releases of build " +
                        std::to_string(build) + ", made at the same time. Check with " +
                        serviceOutcome::releasesListCommand(bundle) +
                        ", keep one and remove the others with `tarvo releases delete <id> -b " + bundle +
                        " --yes`.");
        // The answer was lost, the record was made: this run finishes it.
        created = mine.front();
    }
    // Of two records of one build made at once, the earlier one stays: a run that finds a record
    // of its build made no later than its own withdraws its own, so records made in the same
    // instant both go rather than both stay.
    for (const ReleaseResponse& other : ofBuild) {
        if (other.id == created->id)
            continue;
        if (created->createdAt && other.createdAt && *created->createdAt < *other.createdAt)
            continue;
        removeRecord(*created);
        throw Error("Another release of build " + std::to_string(build) + " (" + other.id.toString() +
                    ") was created at the same time; this run withdrew its own. Check with " +
                    serviceOutcome::releasesListCommand(bundle) + ".");
    }
    return *created;
}

ReleaseResponse TarvoReleaseUploader::uploadPackage(const std::filesystem::path& fileURL,
                                                    const ReleaseResponse& created) {
    std::exception_ptr failure;
    try {
        interruptCleanup::throwIfInterrupted();
        return apiClient_->uploadBinary(fileURL, created.id);
    } catch (...) {
        failure = std::current_exception();
    }
    // Settling the upload is this failure's clean-up, also when a signal stopped the upload.
    const interruptCleanup::InterruptionShield settling;
    const interruptCleanup::ForcedExitNote note("Stopped while settling the release's package upload. " +
                                                leftBehindText(created));
    if (!serviceOutcome::provesNotApplied(failure)) {
        // The package may have arrived although its answer did not: the record tells.
        std::optional<ReleaseResponse> now;
        try {
            for (ReleaseResponse& release : apiClient_->fetchApp(app_.bundleIdentifier).releases)
                if (release.id == created.id)
                    now = std::move(release);
        } catch (const std::exception& readFailure) {
            throw Error("The package upload got no answer (" + describe(failure) +
                        "), and the app's releases could not be read afterwards (" + readFailure.what() +
                        "): the release may be live, with or without its package. " +
                        leftBehindText(created));
        }
        if (now && now->downloadURL)
            return *now;
        if (!now)
            std::rethrow_exception(failure);
    }
    // A record without its package would make the service refuse the retry as a duplicate
    // build number; the upload's own error is the one to report.
    removeRecord(created);
    std::rethrow_exception(failure);
}

void TarvoReleaseUploader::removeRecord(const ReleaseResponse& record) {
    try {
        const interruptCleanup::InterruptionShield cleanup;
        const interruptCleanup::ForcedExitNote note(
            "Stopped while removing the release without its package. " + leftBehindText(record));
        apiClient_->deleteRelease(record.id);
    } catch (const std::exception& removal) {
        throw Error("The release without its package could not be removed (" + std::string(removal.what()) +
                    "). " + leftBehindText(record));
    }
}

std::string TarvoReleaseUploader::leftBehindText(const ReleaseResponse& record) const {
    return "Release " + record.id.toString() + " (build " + std::to_string(record.bundleVersion) +
           ") may be left on the service without its package: check with " +
           serviceOutcome::releasesListCommand(app_.bundleIdentifier) +
           ", and if it shows no download, remove it with " +
           serviceOutcome::releasesDeleteCommand(record.id, app_.bundleIdentifier) + ".";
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
