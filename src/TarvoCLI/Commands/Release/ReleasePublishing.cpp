/*
 * Sends a release to its destination, either an S3 bucket or the service. publish resolves the
 * destination and picks the road; each road builds its uploader, runs the preflight checks and
 * then shares prepareAndUpload, which packages, uploads and reports. The checks come before the
 * packaging so that a refusal costs no build work. On the S3 road the storage and the upload's
 * progress step are tied by a pointer that is set only while the upload runs.
 */
#include "TarvoCLI/Commands/Release/ReleasePublishing.hpp"

#include "TarvoCore/Services/ServiceOutcome.hpp"

#include "Models/App.hpp"
#include "Platform/ShellQuote.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "TarvoAPI/APIError.hpp"
#include "TarvoCLI/Commands/Release/ReleaseCredentials.hpp"
#include "TarvoCLI/Commands/Release/ReleaseDestination.hpp"
#include "TarvoCLI/Commands/Release/ReleasePreparation.hpp"
#include "TarvoCLI/Commands/Release/ReleaseResults.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/GuiSession.hpp"
#include "TarvoCLI/Support/ProgressStep.hpp"
#include "TarvoCore/Services/IconConverter.hpp"
#include "TarvoCore/Services/ReleaseUploader/AppcastReleaseUploader.hpp"
#include "TarvoCore/Services/ReleaseUploader/TarvoReleaseUploader.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"
#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>

namespace tarvo {

namespace ReleasePublishing {

namespace {

// Called once for the S3 preflight and again for the upload; both read the same unchanged run, so
// what was checked is what is uploaded. Missing notes become an empty text, and `draft` is
// inverted: a draft has isPublished false.
ReleaseConfiguration releaseConfiguration(const ReleaseRun& run) {
    return ReleaseConfiguration{.releaseNotes = run.options.releaseNotes.value_or(""),
                                .channel = run.channel,
                                .isPhasedRollout = run.options.phasedRollout,
                                .isCritical = run.options.critical,
                                .isPublished = !run.options.draft};
}

// A check refuses by throwing; one that returns counts as passed.
void runPreflight(const ReleaseRun& run, const std::function<void()>& check) {
    run.ctx.terminal->progress(
        {"Running preflight checks", "Preflight checks passed", "Preflight checks failed"},
        [&](ProgressStep&) { check(); });
}

/// The release went out, but the stable download link does not serve it: says which copy is
/// missing and the command that makes it.
void warnOfLatestCopyFailure(const OutputContext& ctx, const LatestCopyFailure& failure,
                             const S3Configuration& bucket) {
    // Names the same source and destination as the copy that failed, so running the command makes
    // just the missing file.
    const std::string command = s3CopyCommand(bucket, failure.sourceFilename, failure.destinationFilename);
    const std::string text = "The release is published, but its copy " + failure.destinationFilename +
                             " behind the app's download link could not be made: " + failure.reason +
                             "\nMake the copy with: " + command;
    ctx.warn(text);
}

/// Prepares the package, uploads it as the step `messages`, removes a temporary package once
/// the upload succeeded, and reports the outcome for the app called `appName`; `bucket` is the
/// S3 destination, absent for the service. `uploadStep` points at the upload's step while it runs.
void prepareAndUpload(const ReleaseRun& run, ReleaseUploaderProtocol& uploader,
                      const ProgressMessages& messages, const ReleaseAppSummary& app,
                      const std::optional<Url>& latestDownloadURL,
                      const std::optional<S3Configuration>& bucket, ProgressStep** uploadStep = nullptr) {
    // The presence of a bucket is what tells the two roads apart here; it selects the wording and
    // allows the copy warning.
    const bool toS3 = bucket.has_value();
    const PreparedBinary prepared = ReleasePreparation::prepareBinaryWithProgress(run);
    // ReleasePreparation::prepare made this URL from a file path, so value() is expected to
    // succeed.
    const std::filesystem::path package = prepared.fileURL.filePath().value();
    // This run is the package's only user: it goes, with its folder, whether the upload
    // succeeds, fails or is interrupted. A retry is a new run, which packages anew.
    const ReclaimedPackage reclaimed(package, prepared.shouldCleanup);
    // Filled by the callback below. Code after the progress call reads it without a test, so a
    // failed upload has to leave by exception.
    std::optional<UploadResult> uploaded;
    run.ctx.terminal->progress(messages, [&](ProgressStep& step) {
        // The S3 road passes a pointer for its lock-wait notice; the server road passes none.
        if (uploadStep)
            *uploadStep = &step;
        // Resets the caller's pointer on every way out of the callback, exceptions included. The
        // step is valid only during the callback, and a later lock-wait notice would otherwise
        // write to a step that is gone.
        const struct Detach {
            ProgressStep** step;
            ~Detach() {
                if (step)
                    *step = nullptr;
            }
        } detach{uploadStep};
        try {
            uploaded =
                uploader.upload(package, prepared.bundleInfo, prepared.signature, releaseConfiguration(run));
        } catch (const AppcastOutcomeUnknown&) {
            // Neither out nor failed: the step says so, and the error that follows says how to
            // find out.
            step.finish(false, "Upload may have been published");
            throw;
        } catch (const serviceOutcome::ChangeUnknownError&) {
            // The same care for a change whose outcome is unknown: the step must not claim a
            // failure, and the rethrown error carries the details.
            step.finish(false, "Upload may have been made");
            throw;
        }
    });
    const OutputContext& ctx = run.ctx;
    // Only the text format gets this message; the result itself is emitted below for every format.
    if (ctx.format == OutputFormat::text) {
        ctx.terminal->write("\n");
        ctx.terminal->alert(AlertKind::success, TerminalText("New release of ")
                                                    << primary(sanitizeForTerminal(app.name))
                                                    << (toS3 ? " has been successfully uploaded to S3."
                                                             : " has been successfully uploaded."));
        ctx.terminal->write("\n");
    }
    // The failed copy is a warning, not an error: the release is already out, so the run goes on
    // to emit its result. The bucket is needed to write the copy command.
    if (uploaded->latestCopyFailure && bucket)
        warnOfLatestCopyFailure(ctx, *uploaded->latestCopyFailure, *bucket);
    emitResult(ctx, ReleaseUploadResult{
                        .app = app, .release = uploaded->release, .latestDownloadURL = latestDownloadURL});
}

// Starts the toolkit only when an icon is really to be written, so a run that needs none does not
// start it here.
std::filesystem::path writeIcon(const Environment& environment, const Url& iconURL, int size) {
    GuiSession::ensureStarted(environment);
    const auto image = iconURL.filePath();
    // An icon URL that yields no file path is refused; nothing is downloaded.
    if (!image)
        throw Error("The app icon is not a local file: " + iconURL.text());
    return IconConverter::writePNG(*image, size);
}

} // namespace

void publish(const ReleaseRun& run) {
    const BundleInfo& info = run.bundle().bundleInfo();
    // Uses the identifier from the built bundle, the same one that looks up the S3 credentials
    // below.
    const ReleaseDestination destination =
        ReleaseDestination::resolveReleaseDestination(run, info.identifier);
    if (const auto* given = std::get_if<ReleaseDestination::EphemeralS3>(&destination.value)) {
        run.ctx.info("Releasing to S3 bucket " + sanitizeForTerminal(given->configuration.bucket) +
                     " (from flags/env).");
        // Stands in for the app during this run only; it is never stored.
        const LocalApp app{.bundleIdentifier = info.identifier,
                           .id = Uuid::random(),
                           .name = info.name,
                           .storage = StorageConfiguration{given->configuration}};
        // The credentials are resolved as an argument, so an error there ends the run before the
        // preflight and the packaging.
        executeS3ReleaseWithProgress(run, app, resolveS3Credentials(run, info.identifier));
    } else if (const auto* stored = std::get_if<ReleaseDestination::StoredS3>(&destination.value)) {
        // The app comes from the stored record, while the credentials are still looked up by the
        // bundle's identifier.
        executeS3ReleaseWithProgress(run, stored->app, resolveS3Credentials(run, info.identifier));
    } else {
        executeServerRelease(run);
    }
}

void executeS3ReleaseWithProgress(const ReleaseRun& run, const LocalApp& localApp,
                                  const S3Credentials& credentials) {
    const S3Configuration& configuration = localApp.storage.s3;
    // Shared because the uploader holds the storage too, while this function still sets the notice
    // on it.
    auto storage = std::make_shared<S3AppcastStorage>(configuration, credentials);
    const ProgressMessages messages{"Uploading release to S3", "Release uploaded to S3",
                                    "Failed to upload release", true};
    // A release behind another one's feed write says why it stands still.
    ProgressStep* uploadStep = nullptr;
    // Captures `uploadStep` and `messages` by reference, so both must live as long as notices can
    // arrive. Outside the upload the pointer is null and a notice is dropped; when the wait ends,
    // the usual running text comes back.
    storage->setLockWaitNotice([&](bool waiting) {
        if (uploadStep)
            uploadStep->setMessage(waiting ? AppcastStorageProvider::lockWaitText : messages.running);
    });
    AppcastReleaseUploader uploader(App(localApp), storage, configuration.publicBaseURL, true);
    // The package's name is known before it is built: a refusal comes before the packaging.
    runPreflight(run, [&] {
        // An app build with disk image settings is checked here with the extension "dmg", before
        // any such file exists.
        uploader.checkBeforePackaging(run.bundle().bundleInfo(),
                                      std::string(ReleasePreparation::packageExtension(run)),
                                      releaseConfiguration(run));
    });
    // Handing over the address of `uploadStep` lets the notice above reach the step of the running
    // upload.
    prepareAndUpload(run, uploader, messages, ReleaseAppSummary{localApp.name, localApp.bundleIdentifier},
                     localApp.downloadURL(), configuration, &uploadStep);
}

void executeServerRelease(const ReleaseRun& run) {
    // Kept to the end of the function, because `apiClient` below may refer to a member of the
    // container.
    const std::unique_ptr<DependencyContainer> container = run.environment.makeContainer();
    const std::shared_ptr<APIClient>& apiClient = container->apiClient();
    // Copied and then captured by value, so the icon writer given to the uploader owns its
    // variables and does not depend on the run.
    const Environment variables = run.environment.variables;
    const IconPNGWriter icon = [variables](const Url& iconURL, int size) {
        return writeIcon(variables, iconURL, size);
    };

    const BundleInfo& info = run.bundle().bundleInfo();
    std::optional<ServerApp> found;
    try {
        found = AppRepositories::server(apiClient).findListed(info.identifier);
    } catch (const APIError& error) {
        // Only a refused login is turned into advice to log in; other API errors go on unchanged,
        // so that a network or server fault is not mistaken for a missing session.
        if (error.kind() != APIError::Kind::unauthorized)
            throw;
        throw CLIError("not_authenticated",
                       "Not logged in. Run `tarvo login`, or `tarvo setup` to register a new app.");
    }
    // An empty result means the lookup worked but listed no such app, which is a different case
    // from the login error above.
    if (!found)
        throw CLIError(
            "app_not_configured",
            "App \"" + info.name + "\" (" + info.identifier +
                ") not found. Run `tarvo setup` to register it, or pass the S3 destination directly "
                "(--s3-bucket, --s3-region, --s3-public-url, or TARVO_S3_* environment variables).");
    const ServerApp app = *found;
    // Compares against the public key registered for the app before anything is packaged or
    // signed. The private key is dereferenced without a test, so it must have been resolved
    // earlier.
    ReleaseCredentials::checkServiceKey(run, *run.privateKey, app.bundleIdentifier, app.edDSAPublicKey);
    TarvoReleaseUploader uploader(apiClient, app, icon);
    // Told as it happens, on standard error in either format: the upload step's spinner may turn on
    // the last row.
    uploader.setReplacementNotice(
        [&run](const std::string& line) { ProgressStep::interject(run.ctx.terminal->errorStream(), line); });
    // Has to precede prepareAndUpload, which starts the packaging at once.
    runPreflight(run, [&] { uploader.preflightCheck(info); });
    // The absent bucket selects the service wording and rules out the copy warning.
    prepareAndUpload(run, uploader,
                     {"Uploading release", "Release uploaded", "Failed to upload release", true},
                     ReleaseAppSummary{app.name, app.bundleIdentifier}, app.downloadURL(), std::nullopt);
}

} // namespace ReleasePublishing

} // namespace tarvo
