#include "TarvoCore/Services/ReleaseUploader/TarvoReleaseUploader.hpp"

#include "Platform/EnvironmentDuration.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "Platform/Log.hpp"
#include "TarvoAPI/ModelConversions.hpp"
#include "TarvoCore/Services/ReleasePublisher/ReleaseError.hpp"
#include "TarvoCore/Services/ReleaseUploader/PackageFile.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"
#include "TarvoCore/Services/UpdateKeyError.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>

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

/// Whether a record holds the bundle's own fields: all that the preflight knows of what the
/// upload will send.
bool holdsBundle(const ReleaseResponse& record, const BundleInfo& bundle) {
    return record.title == bundle.versionDescription() &&
           record.bundleVersionString == bundle.versionString &&
           record.minimumSystemVersion == bundle.minimumSystemVersion;
}

/// Whether `records`, all of one build, are what a run sending `request` replaces: none has its
/// package, and each shows what the request sends (its size and signature aside: a record without
/// a package holds no bytes for them to describe).
bool replaceable(const std::vector<ReleaseResponse>& records, const CreateReleaseRequest& request) {
    return !records.empty() &&
           std::all_of(records.begin(), records.end(), [&](const ReleaseResponse& record) {
               return !record.downloadURL && record.title == request.title &&
                      record.bundleVersionString == request.bundleVersionString &&
                      record.releaseNotes == request.releaseNotes &&
                      record.minimumSystemVersion == request.minimumSystemVersion &&
                      record.channel == request.channel && record.isPublished == request.isPublished &&
                      record.isPhasedRollout == request.isPhasedRollout &&
                      record.isCritical == request.isCritical;
           });
}

bool refusedAsNotFound(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const APIError& error) {
        return error.kind() == APIError::Kind::notFound;
    } catch (...) {
        return false;
    }
}

std::string idList(const std::vector<ReleaseResponse>& records) {
    std::string ids;
    for (const ReleaseResponse& record : records)
        ids += (ids.empty() ? "" : ", ") + record.id.toString() + (record.downloadURL ? "" : " (no package)");
    return ids;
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

void TarvoReleaseUploader::setReplacementNotice(std::function<void(const std::string&)> notice) {
    replacementNotice_ = std::move(notice);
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
    // Records left without their package by a run of this very release are replaced by the
    // upload, which alone knows the rest of what it sends.
    const bool replaceableHere = std::all_of(ofBuild.begin(), ofBuild.end(), [&](const ReleaseResponse& r) {
        return !r.downloadURL && holdsBundle(r, bundleInfo);
    });
    if (!ofBuild.empty() && !replaceableHere)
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
    confirmOnlyRecord(uploaded);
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
    // record of the build found after the creation is this run's, a rival's, or one replaced.
    std::vector<ReleaseResponse> replaced = releasesOfBuild(build);
    if (!replaced.empty() && !replaceable(replaced, request))
        refuseTakenBuild(build, replaced, bundle);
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
        if (removeRecord(*created) == Removal::alreadyGone)
            throw removedByAnotherRun(*created, "right after this run created it", readFailure.what());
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
        const std::string ids = idList(ofBuild);
        const auto bare = std::find_if(ofBuild.begin(), ofBuild.end(),
                                       [](const ReleaseResponse& found) { return !found.downloadURL; });
        std::string settle = "Check with " + serviceOutcome::releasesListCommand(bundle) + ".";
        if (bare != ofBuild.end())
            settle = "Check with " + serviceOutcome::releasesListCommand(bundle) +
                     ": running this release again replaces the one without a package, or remove it with " +
                     serviceOutcome::releasesDeleteCommand(bare->id, bundle) + ".";
        throw serviceOutcome::ChangeUnknownError(
            "The release's creation got no answer (" + describe(lost) +
            "): it may or may not have been made. The service now holds release " + ids + " of build " +
            std::to_string(build) +
            ", which this run cannot tell from another run's of the same build, so it left it as it is. " +
            settle);
    }
    // A run replacing records of this build without a package saw this one without it too.
    if (std::none_of(ofBuild.begin(), ofBuild.end(),
                     [&](const ReleaseResponse& found) { return found.id == created->id; }))
        throw removedByAnotherRun(*created, "right after this run created it", {});
    const auto isReplaced = [&](const ReleaseResponse& other) {
        return std::any_of(replaced.begin(), replaced.end(),
                           [&](const ReleaseResponse& old) { return old.id == other.id; });
    };
    // Of two records of one build made at once, the earlier one stays: a run that finds a record
    // of its build made no later than its own withdraws its own, so records made in the same
    // instant both go rather than both stay.
    for (const ReleaseResponse& other : ofBuild) {
        if (other.id == created->id || isReplaced(other))
            continue;
        if (created->createdAt && other.createdAt && *created->createdAt < *other.createdAt)
            continue;
        removeRecord(*created);
        throw Error("Another release of build " + std::to_string(build) + " (" + other.id.toString() +
                    ") was created at the same time; this run withdrew its own. Check with " +
                    serviceOutcome::releasesListCommand(bundle) + ".");
    }
    replaceRecords(*created, replaced, ofBuild);
    return *created;
}

void TarvoReleaseUploader::replaceRecords(const ReleaseResponse& created,
                                          const std::vector<ReleaseResponse>& replaced,
                                          const std::vector<ReleaseResponse>& ofBuild) {
    const std::int64_t build = created.bundleVersion;
    // As read after this run's creation: a record that has its package now was finished by the
    // run that made it, which keeps the build; gone, another run replaced it already.
    std::vector<ReleaseResponse> stillBare;
    for (const ReleaseResponse& old : replaced) {
        const auto now = std::find_if(ofBuild.begin(), ofBuild.end(),
                                      [&](const ReleaseResponse& found) { return found.id == old.id; });
        if (now == ofBuild.end())
            continue;
        if (now->downloadURL) {
            removeRecord(created);
            throw ReleaseError::duplicateVersion(build);
        }
        stillBare.push_back(*now);
    }
    // A run still uploading into one of them finds it gone; one whose package landed since the
    // read waits, once done, until this run's record is gone or its own is (confirmOnlyRecord()).
    for (const ReleaseResponse& old : stillBare) {
        try {
            removeRecord(old);
        } catch (const std::exception& failure) {
            removeRecord(created);
            throw Error(std::string(failure.what()) + " This run withdrew its own release of build " +
                        std::to_string(build) + ", so that the build keeps one record; release again once " +
                        "that one is gone.");
        }
        const std::string line = "Replaced release " + old.id.toString() + " of build " +
                                 std::to_string(build) + ", which had no package.";
        Log("upload").info(line);
        if (replacementNotice_)
            replacementNotice_(line);
    }
}

void TarvoReleaseUploader::confirmOnlyRecord(const ReleaseResponse& uploaded) {
    const std::int64_t build = uploaded.bundleVersion;
    const MonotonicClock::time_point end =
        MonotonicClock::now() +
        clockDuration(environmentSeconds("TARVO_RELEASE_RIVAL_WAIT", std::chrono::seconds(20)));
    std::chrono::milliseconds pause(50);
    for (;;) {
        std::vector<ReleaseResponse> ofBuild;
        try {
            ofBuild = releasesOfBuild(build);
        } catch (const std::exception& readFailure) {
            // The package is in and its answer came: the release stands as made.
            Log("upload").info("The app's releases could not be read after the upload: {}",
                               readFailure.what());
            return;
        }
        if (std::none_of(ofBuild.begin(), ofBuild.end(),
                         [&](const ReleaseResponse& found) { return found.id == uploaded.id; }))
            throw removedByAnotherRun(uploaded, "once its package was in", {});
        std::erase_if(ofBuild, [&](const ReleaseResponse& found) { return found.id == uploaded.id; });
        if (ofBuild.empty())
            return;
        // Another run's record: a later rival withdraws it, a run replacing this record removes this
        // one, and one that saw this record's package withdraws its own; each within a few requests.
        if (MonotonicClock::now() >= end || interruptCleanup::interruptionPending())
            throw serviceOutcome::ChangeUnknownError(
                "Release " + uploaded.id.toString() + " of build " + std::to_string(build) +
                " is on the service with its package, but another release of the build (" + idList(ofBuild) +
                ") appeared while it uploaded and is still there: another run of this build may replace it. "
                "Check with " +
                serviceOutcome::releasesListCommand(app_.bundleIdentifier) + ": if release " +
                uploaded.id.toString() +
                " is gone, release again; if the other shows no download, remove it with " +
                serviceOutcome::releasesDeleteCommand(ofBuild.front().id, app_.bundleIdentifier) + ".");
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(1000));
    }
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
            throw removedByAnotherRun(created, "while this run uploaded its package", describe(failure));
    }
    // A record without its package would make the service refuse the retry as a duplicate
    // build number; the upload's own error is the one to report, unless the record had gone.
    if (removeRecord(created) == Removal::alreadyGone)
        throw removedByAnotherRun(created, "while this run uploaded its package", describe(failure));
    std::rethrow_exception(failure);
}

TarvoReleaseUploader::Removal TarvoReleaseUploader::removeRecord(const ReleaseResponse& record) {
    const interruptCleanup::InterruptionShield cleanup;
    const interruptCleanup::ForcedExitNote note("Stopped while removing the release without its package. " +
                                                leftBehindText(record));
    std::exception_ptr failure;
    try {
        apiClient_->deleteRelease(record.id);
        return Removal::removed;
    } catch (...) {
        failure = std::current_exception();
    }
    const auto gone = [&] {
        const std::vector<ReleaseResponse> ofBuild = releasesOfBuild(record.bundleVersion);
        return std::none_of(ofBuild.begin(), ofBuild.end(),
                            [&](const ReleaseResponse& found) { return found.id == record.id; });
    };
    // "Not found" refuses the delete because the record had gone already: the read tells.
    serviceOutcome::Judgement judgement;
    if (refusedAsNotFound(failure)) {
        try {
            if (gone())
                return Removal::alreadyGone;
        } catch (const std::exception& readFailure) {
            judgement = {.settled = Settled::unknown, .readFailure = readFailure.what()};
        }
    } else {
        judgement = serviceOutcome::judge(failure, gone);
        if (judgement.settled == Settled::applied)
            return Removal::removed;
    }
    // The release itself was not made either way: what is open is whether its record is left.
    if (judgement.settled == Settled::unknown)
        throw Error(serviceOutcome::unknownText(
            "The removal of release " + record.id.toString() + ", which has no package", failure, judgement,
            leftBehindText(record), "the app's releases"));
    throw Error("The release without its package could not be removed (" + describe(failure) + "). " +
                leftBehindText(record));
}

Error TarvoReleaseUploader::removedByAnotherRun(const ReleaseResponse& record, const std::string& when,
                                                const std::string& cause) const {
    return Error("Release " + record.id.toString() + " of build " + std::to_string(record.bundleVersion) +
                 " was removed from the service " + when + (cause.empty() ? "" : " (" + cause + ")") +
                 ": another run of the same build replaced it, or it was deleted. This run's release was not "
                 "made; check with " +
                 serviceOutcome::releasesListCommand(app_.bundleIdentifier) + ".");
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
