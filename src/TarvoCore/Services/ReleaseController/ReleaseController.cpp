/*
 * Takes one release through validation, preflight check, preparation and upload, each run by the
 * dispatcher in the background with a completion that starts the next stage or reports the
 * failure. What a stage needs is copied or shared into its callbacks, so the background work never
 * touches the controller; the completions do, after checking the shared `alive` flag. The caller's
 * callback travels along the chain as one shared `reply`, and `state` is set before it is called.
 * Retry and cancel work on what the publisher kept and copy its state back.
 */
#include "TarvoCore/Services/ReleaseController/ReleaseController.hpp"

#include "Platform/Base64.hpp"
#include "TarvoNotarization/Codesigner.hpp"

namespace tarvo {

/// Outlives the controller in the callbacks still queued when a window closes: they do nothing
/// once it says the controller is gone.
struct ReleaseController::Alive {
    // A plain bool is enough because it is written by the destructor and read by callbacks on the
    // same UI thread.
    bool alive = true;
};

// A null service or an empty listing function is replaced by the real one here, so the later
// stages can call both without checking them.
ReleaseController::ReleaseController(std::shared_ptr<ReleasePublisher> releasePublisher,
                                     PrivateKey privateKey, App app, Dispatcher& dispatcher,
                                     std::shared_ptr<const BinaryPreparationService> binaryPreparationService,
                                     IdentityListing installedIdentities)
    : releasePublisher_(std::move(releasePublisher)),
      binaryPreparationService_(binaryPreparationService ? std::move(binaryPreparationService)
                                                         : std::make_shared<BinaryPreparationService>()),
      privateKey_(std::move(privateKey)), app_(std::move(app)), dispatcher_(dispatcher),
      installedIdentities_(installedIdentities ? std::move(installedIdentities)
                                               : IdentityListing(&Codesigner::availableIdentities)),
      alive_(std::make_shared<Alive>()) {}

ReleaseController::~ReleaseController() { alive_->alive = false; }

// Only the public half of the signing key leaves the controller; its 32 raw bytes become 44 Base64
// characters.
std::string ReleaseController::publicKey() const {
    return base64Encode(privateKey_.publicKey().rawRepresentation());
}

PackageFormat ReleaseController::packageFormat(const std::optional<ReleaseSettings>& settings) {
    // A zip is the fallback both without settings and with the disk image turned off; the other
    // image settings are then not looked at.
    if (!settings || !settings->dmgEnabled)
        return {PackageFormat::Zip{}};
    const bool watermark = settings->showWatermark.value_or(false);
    return settings->packageFormat(watermark, settings->dmgBackgroundURL);
}

NotarizationPolicy ReleaseController::notarizationPolicy(const std::optional<ReleaseSettings>& settings) {
    // Without a keychain profile there are no stored credentials to notarize with, so the step is
    // skipped instead of failing.
    if (!settings || settings->keychainProfile.empty())
        return {NotarizationPolicy::Skip{}};
    return settings->notarizationPolicy();
}

ReleaseConfiguration ReleaseController::configuration() const {
    ReleaseConfiguration configuration;
    configuration.releaseNotes = releaseNotes_;
    // For a release that is not beta the channel keeps the default of ReleaseConfiguration.
    if (isBeta_)
        configuration.channel = "beta";
    configuration.isPhasedRollout = isPhasedRollout_;
    configuration.isCritical = isCritical_;
    configuration.isPublished = isPublished_;
    return configuration;
}

std::function<void(ReleaseStep)> ReleaseController::stepReporter() {
    // Called on the preparing or uploading thread; the assignment waits for the UI thread, in the
    // order the steps came, and before the completion of the call that reported them.
    // The reporter keeps nothing that goes away while it may still run: the controller is only
    // touched on the UI thread once `alive` says it is there, and the way to that thread outlives
    // the dispatcher.
    return [this, alive = alive_, post = dispatcher_.mainThreadPost()](ReleaseStep step) {
        post([this, alive, step] {
            // Checked when the queued call runs, not when it is posted, since the controller can
            // go away in between.
            if (alive->alive)
                setState({ReleaseState::Publishing{step}});
        });
    };
}

void ReleaseController::publish(const ImportedBundle& importedBundle,
                                const std::optional<ReleaseSettings>& settings, PublishDone done) {
    // Shared because several copyable callbacks hold it in turn, while one of them finally calls
    // it.
    auto reply = std::make_shared<PublishDone>(std::move(done));
    // Captures the bundle and settings by value: with settings given, it runs after publish() has
    // returned and the caller's references may have ended.
    auto start = [this, importedBundle, settings, reply] {
        const PackageFormat format = packageFormat(settings);
        const NotarizationPolicy policy = notarizationPolicy(settings);
        setState({ReleaseState::Publishing{ReleaseStep::preflight}});
        // The worker holds its own reference, so the publisher stays valid even if the controller
        // is destroyed during the check.
        auto publisher = releasePublisher_;
        const BundleInfo info = importedBundle.bundleInfo();
        dispatcher_.background(
            [publisher, info] { publisher->preflightCheck(info); },
            [this, alive = alive_, importedBundle, format, policy, reply](std::exception_ptr error) {
                if (!alive->alive)
                    return;
                if (error) {
                    setState({ReleaseState::Idle{}});
                    if (*reply)
                        (*reply)({std::nullopt, error});
                    return;
                }
                prepare(importedBundle, format, policy, reply);
            });
    };
    if (!settings) {
        // With nothing to validate, the preflight state is set before publish() returns; otherwise
        // it is set only once validation has passed.
        start();
        return;
    }
    IdentityListing identities = installedIdentities_;
    dispatcher_.background([settings, identities] { validate(*settings, identities); },
                           [alive = alive_, start, reply](std::exception_ptr error) {
                               // `start` holds a bare `this`, so it may be called only after this
                               // check.
                               if (!alive->alive)
                                   return;
                               if (error) {
                                   if (*reply)
                                       (*reply)({std::nullopt, error});
                                   return;
                               }
                               start();
                           });
}

void ReleaseController::prepare(const ImportedBundle& importedBundle, PackageFormat format,
                                NotarizationPolicy policy, std::shared_ptr<PublishDone> reply) {
    auto service = binaryPreparationService_;
    // The worker fills this and the completion reads it afterwards; sharing it keeps it alive for
    // both, whichever lets go last.
    auto result = std::make_shared<BinaryPreparationService::Result>();
    auto report = stepReporter();
    dispatcher_.background(
        [service, result, importedBundle, key = privateKey_, format, policy, report] {
            *result = service->prepareBinary(importedBundle, key, format, policy, std::nullopt, report);
        },
        [this, alive = alive_, importedBundle, result, reply](std::exception_ptr error) {
            if (!alive->alive)
                return;
            if (error) {
                setState({ReleaseState::Idle{}});
                if (*reply)
                    (*reply)({std::nullopt, error});
                return;
            }
            PreparedBinary prepared{.fileURL = Url::fromFilePath(result->fileURL.string()),
                                    .bundleInfo = importedBundle.bundleInfo(),
                                    .signature = base64Encode(result->signature),
                                    .shouldCleanup = result->shouldCleanup};
            upload(std::move(prepared), reply);
        });
}

void ReleaseController::upload(PreparedBinary prepared, std::shared_ptr<PublishDone> reply) {
    auto publisher = releasePublisher_;
    // Empty until the worker's publish call returns, so no UploadResult has to exist before there
    // is a real one.
    auto result = std::make_shared<std::optional<UploadResult>>();
    auto report = stepReporter();
    // The options are read now, as the package is handed over.
    dispatcher_.background([publisher, result, prepared = std::move(prepared),
                            configuration = configuration(),
                            report] { result->emplace(publisher->publish(prepared, configuration, report)); },
                           [this, alive = alive_, publisher, result, reply](std::exception_ptr error) {
                               if (!alive->alive)
                                   return;
                               if (error) {
                                   // The publisher knows whether a package was kept for a retry,
                                   // so its state is shown instead of idle.
                                   setState(publisher->state());
                                   if (*reply)
                                       (*reply)({std::nullopt, error});
                                   return;
                               }
                               // No error means the worker got as far as emplace, so the optional
                               // holds a value here.
                               setState({ReleaseState::Published{(*result)->release}});
                               if (*reply)
                                   (*reply)({*result, nullptr});
                           });
}

void ReleaseController::retryUpload(Done done) {
    auto publisher = releasePublisher_;
    // No step reporter is passed, so `state` does not move while the retry runs; it changes once,
    // in the completion.
    dispatcher_.background(
        [publisher] { publisher->retryUpload(); },
        [this, alive = alive_, publisher, done = std::move(done)](std::exception_ptr error) {
            if (!alive->alive)
                return;
            if (!error)
                setState(publisher->state());
            if (done)
                done(error);
        });
}

void ReleaseController::cancelUpload() {
    // Runs directly on the calling thread, and must come before the state is read so that the copy
    // shows the result of the cancel.
    releasePublisher_->cancelUpload();
    setState(releasePublisher_->state());
}

} // namespace tarvo
