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
using serviceOutcome::Settled;

namespace {

/// The refusal of a build the service has. When none of its records has a package, the user is
/// told which they are and how to remove them: left by a run that got no answer, they would
/// otherwise block every later release of the build.
[[noreturn]] void refuseTakenBuild(std::int64_t build, const std::vector<ReleaseResponse>& records,
                                   const std::string& bundle) {
    const bool anyPackage = std::any_of(records.begin(), records.end(), [](const ReleaseResponse& record) {
        return record.downloadURL.has_value();
    });
    if (anyPackage || records.empty())
        throw ReleaseError::duplicateVersion(build);
    std::string ids;
    for (const ReleaseResponse& record : records)
        ids += (ids.empty() ? "" : ", ") + record.id.toString();
    throw ReleaseError::duplicateVersion(
        build, "Its release " + ids +
                   " has no package: a run that got no answer may have left it, or another run is still "
                   "uploading into it. Once no other release of build " +
                   std::to_string(build) + " is running, remove it with " +
                   serviceOutcome::releasesDeleteCommand(records.front().id, bundle) + " and release again.");
}

/// The app's releases of `build`. Throws UnreadableEntriesError when a release that could not
/// be read may be of that build: the service would refuse a second one, and another run's
/// record must not be missed.
std::vector<ReleaseResponse> releasesOf(const AppResponse& record, std::int64_t build) {
    std::vector<ReleaseResponse> found;
    std::copy_if(record.releases.begin(), record.releases.end(), std::back_inserter(found),
                 [&](const ReleaseResponse& release) { return release.bundleVersion == build; });
    refuseUnreadableMatch(record.unreadableReleases, "bundleVersion", build,
                          "another release of build " + std::to_string(build) + " of " +
                              record.bundleIdentifier,
                          entryNoun::release);
    return found;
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
    const std::vector<ReleaseResponse> ofBuild = releasesOf(record, bundleInfo.version);
    if (!ofBuild.empty())
        refuseTakenBuild(bundleInfo.version, ofBuild, app_.bundleIdentifier);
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
    return releasesOf(apiClient_->fetchApp(app_.bundleIdentifier), bundleVersion);
}

ReleaseResponse TarvoReleaseUploader::createRecord(const CreateReleaseRequest& request) {
    const std::int64_t build = request.bundleVersion;
    const std::string& bundle = app_.bundleIdentifier;
    // A record of the build made since the preflight is another run's. Checked again now, every
    // record of the build found after the creation is this run's or a rival's.
    if (const std::vector<ReleaseResponse> taken = releasesOfBuild(build); !taken.empty())
        refuseTakenBuild(build, taken, bundle);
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
            throw serviceOutcome::ChangeUnknownError(serviceOutcome::unknownText(
                "The release's creation", lost,
                {.settled = Settled::unknown, .readFailure = readFailure.what()},
                serviceOutcome::releaseMayBeLeftText(build, bundle), "the app's releases"));
        // Without the list, another run's record of this build cannot be ruled out.
        removeRecord(*created);
        throw Error("The app's releases could not be read to make sure build " + std::to_string(build) +
                    " has no other record (" + readFailure.what() + "); this run withdrew its own.");
    }
    if (!created) {
        // Only the creation's answer names this run's record: a record of the build that holds
        // what this run sent may as well be another run's of the same build (packages of one
        // size differ in their bytes), and this run's own request may still be on its way. So
        // nothing found is finished or removed here.
        if (ofBuild.empty()) {
            if (serviceOutcome::answered(lost))
                std::rethrow_exception(lost);
            throw serviceOutcome::ChangeUnknownError(serviceOutcome::unknownText(
                "The release's creation", lost, {.settled = Settled::unknown, .readFailure = {}},
                serviceOutcome::releaseMayBeLeftText(build, bundle)));
        }
        std::string ids;
        for (const ReleaseResponse& found : ofBuild)
            ids +=
                (ids.empty() ? "" : ", ") + found.id.toString() + (found.downloadURL ? "" : " (no package)");
        const auto bare = std::find_if(ofBuild.begin(), ofBuild.end(),
                                       [](const ReleaseResponse& found) { return !found.downloadURL; });
        std::string settle = "Check with " + serviceOutcome::releasesListCommand(bundle) + ".";
        if (bare != ofBuild.end())
            settle = "Check with " + serviceOutcome::releasesListCommand(bundle) +
                     "; once no other release of build " + std::to_string(build) +
                     " is running, remove the one without a package with " +
                     serviceOutcome::releasesDeleteCommand(bare->id, bundle) + " and release again.";
        throw serviceOutcome::ChangeUnknownError(
            "The release's creation got no answer (" + describe(lost) +
            "): it may or may not have been made. The service now holds release " + ids + " of build " +
            std::to_string(build) +
            ", which this run cannot tell from another run's of the same build, so it left it as it is. " +
            settle);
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
            const AppResponse record = apiClient_->fetchApp(app_.bundleIdentifier);
            now = findEntry(
                json::PartialList<ReleaseResponse>{record.releases, record.unreadableReleases},
                [&](const ReleaseResponse& release) { return release.id == created.id; }, "id", created.id,
                "release " + created.id.toString(), entryNoun::release);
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
