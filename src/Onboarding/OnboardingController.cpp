/*
 * Drives the first-run wizard from app and hosting choice to the finish page, through either a
 * registration on the service or a self-hosted S3 app. Blocking work gets copies of what it needs
 * and leaves its result in a shared Outcome; the completion then updates the members and picks the
 * next page. Both creation paths find or make the update key first and meet again in
 * continueAfterCreation(). If the keychain holds a key of Sparkle's own tool and none for the app,
 * the user chooses in adoptKey(), before a registration but after an S3 app is stored. The full
 * setup adds release settings, written through SettingsWrites before the page changes.
 */
#include "Onboarding/OnboardingController.hpp"

#include "TarvoCore/Services/AppRepository/AppRegistration.hpp"

#include "KeyChain/KeychainError.hpp"
#include "Models/S3SettingCheck.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Error.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoCore/Services/AppRepository/PendingS3Credentials.hpp"
#include "TarvoCore/Services/AppRepository/SetupTurn.hpp"
#include "TarvoUI/Support/SettingsWrites.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace tarvo {

// Members are initialized in the order the header declares them. keyChain_ and storageController_
// must stay declared ahead of stagedKeyChain_ and localAppRepository_, which are built from those
// members and not from the moved-from parameters.
OnboardingController::OnboardingController(std::shared_ptr<APIClient> apiClient,
                                           std::shared_ptr<KeyChainStore> keyChain,
                                           std::shared_ptr<StorageControllerProtocol> storageController,
                                           std::optional<BundleInfo> bundleInfo,
                                           std::shared_ptr<Dispatcher> dispatcher, IconPNGWriter writeIcon)
    : bundleInfo_(std::move(bundleInfo)), s3Configuration_{.bucket = {},
                                                           .region = "us-east-1",
                                                           .endpoint = std::nullopt,
                                                           .pathPrefix = std::nullopt,
                                                           .publicBaseURL = placeholderPublicBaseURL(),
                                                           .appcastPath = "appcast.xml"},
      keyChain_(std::move(keyChain)), stagedKeyChain_(std::make_shared<StagedS3KeyChain>(keyChain_)),
      storageController_(std::move(storageController)),
      localAppRepository_(std::make_shared<LocalAppRepository>(storageController_, keyChain_)),
      serverAppRepository_(std::make_shared<ServerAppRepository>(std::move(apiClient), std::move(writeIcon))),
      background_(std::move(dispatcher)) {}

Url OnboardingController::placeholderAppcastURL() {
    return Url::constant("https://tarvo.example/appcast.xml");
}

Url OnboardingController::placeholderPublicBaseURL() { return Url::constant("https://example.com"); }

void OnboardingController::setS3Configuration(S3Configuration configuration) {
    write(s3Configuration_, std::move(configuration), s3ConfigurationProperty);
}

void OnboardingController::setSelectedCodesignIdentity(std::optional<CodesignIdentity> identity) {
    write(selectedCodesignIdentity_, std::move(identity), selectedCodesignIdentityProperty);
}

void OnboardingController::setNotarizationProfileName(std::string name) {
    write(notarizationProfileName_, std::move(name), notarizationProfileNameProperty);
}

void OnboardingController::setError(std::exception_ptr error) {
    writeAlways(error_, std::move(error), errorProperty);
}

void OnboardingController::setStep(OnboardingStep step) {
    write(currentStep_, std::move(step), currentStepProperty);
}

void OnboardingController::setLoading(bool loading) { write(isLoading_, loading, isLoadingProperty); }

// number() counts from zero, so a step with number() 2 shows as 3. The finish page is last on both
// routes and has no single position: it shows as 8 after the full setup and as 6 after the quick
// one.
int OnboardingController::stepNumber() const {
    if (currentStep_.kind() == OnboardingStep::Kind::finish)
        return currentStep_.isFullSetup() ? 8 : 6;
    return currentStep_.number() + 1;
}

// Codesign and notarization pages are reached through the full setup, so they count to 8. Pages
// before the fork count to 6, and the total therefore grows from 6 to 8 when the user picks the
// full setup.
int OnboardingController::totalSteps() const {
    switch (currentStep_.kind()) {
    case OnboardingStep::Kind::finish:
        return currentStep_.isFullSetup() ? 8 : 6;
    case OnboardingStep::Kind::codesign:
    case OnboardingStep::Kind::notarization:
        return 8;
    default:
        return 6;
    }
}

void OnboardingController::selectApp(const Url& url) {
    // Read into a local first: if this throws, the bundle chosen earlier is still in place and no
    // change is reported.
    BundleInfo info = BundleInfo::read(url);
    write(bundleInfo_, std::optional<BundleInfo>(std::move(info)), bundleInfoProperty);
}

// This shows the page and starts no work; registerApp() and createS3App() are separate calls.
void OnboardingController::selectHosting(AppType type) {
    setStep(type == AppType::tarvo ? OnboardingStep::registerApp() : OnboardingStep::configureS3());
}

namespace {

/// The app's private key as the backup page shows it; nothing when it cannot be read back.
std::optional<SecretText> readBackupKey(const KeyChainStore& keyChain, const std::string& bundleIdentifier) {
    // By now the app is already registered or stored, so a failed read or an unusable key must not
    // turn that success into an error. The empty result makes goToBackupKey() leave out the backup
    // page.
    try {
        return SecretText(
            PrivateKey(keyChain.getSparklePrivateKey(bundleIdentifier).reveal()).baseEncoding());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// There are three outcomes: the app's own key is reused, Sparkle's own key is found and nothing is
// returned, or a new key is made and stored. Static, so the background work can call it without
// touching the controller.
std::optional<std::string> OnboardingController::ensureSigningKey(KeyChainStore& keyChain,
                                                                  const std::string& bundleIdentifier) {
    std::optional<SecretBytes> own =
        ifStored([&] { return keyChain.getSparklePrivateKey(bundleIdentifier); });
    // Reusing the stored key makes a retry harmless: a second run after a failed registration
    // gives the same public key as the first.
    if (own)
        return PrivateKey(own->reveal()).publicKey().baseEncoding();
    // The key itself is dropped here; what counts is whether reading it succeeds. If it does, the
    // choice belongs to the user and nothing is written.
    try {
        (void)keyChain.getSparklePrivateKey();
        return std::nullopt;
    } catch (...) {
        // Without a readable key of Sparkle's own tool the app simply gets a new one; no item
        // of the app's exists that it could replace.
    }
    PrivateKey key;
    // Stored before its public half is returned. If the store throws, no caller gets a public key
    // whose private key was not kept.
    keyChain.setSparklePrivateKey(SecretBytes(key.rawRepresentation()), key.publicKey().rawRepresentation(),
                                  bundleIdentifier);
    return key.publicKey().baseEncoding();
}

void OnboardingController::registerApp(std::function<void()> done) {
    // `done` is empty by default, and calling an empty std::function throws, so each exit goes
    // through this wrapper.
    auto finish = [done] {
        if (done)
            done();
    };
    if (!bundleInfo_)
        return finish();
    setLoading(true);
    // A copy, because the work runs away from the UI thread, where the controller's members must
    // not be read.
    const BundleInfo bundle = *bundleInfo_;
    // generatedPublicKey_ is empty on a first run without a key; the work below then fills in the
    // key it finds or makes.
    ServerApp record{.id = Uuid::random(),
                     .name = bundle.name,
                     .bundleIdentifier = bundle.identifier,
                     .edDSAPublicKey = generatedPublicKey_,
                     .fullReleaseNotesURL = std::nullopt,
                     .iconURL = std::nullopt,
                     .appcastURL = placeholderAppcastURL()};
    // Filled by the work and read by its completion. It outlives an exception, so a key stored
    // before a later failure is still reported.
    struct Outcome {
        std::optional<std::string> ensuredKey;
        std::optional<ServerApp> app;
        std::optional<SecretText> backupKey;
    };
    auto outcome = std::make_shared<Outcome>();
    // The key is found or made before the service is asked: the record carries it.
    background_.finish(
        [keyChain = keyChain_, repository = serverAppRepository_, record, icon = bundle.appIcon,
         outcome]() mutable {
            outcome->ensuredKey = ensureSigningKey(*keyChain, record.bundleIdentifier);
            if (outcome->ensuredKey)
                record.edDSAPublicKey = outcome->ensuredKey;
            // The service takes no app without a public key: the wizard asks for the key first.
            if (!record.edDSAPublicKey)
                return;
            // The key was stored before: a registration whose outcome stays unknown keeps it.
            AppRegistration registration = registerServerApp(*repository, record);
            // A registration known not to have happened passes on its original error. An unknown
            // outcome gets its own text, since the app may exist on the service. Past both checks,
            // registration.app is used as present.
            if (registration.settled == serviceOutcome::Settled::notApplied)
                std::rethrow_exception(registration.failure);
            if (registration.settled == serviceOutcome::Settled::unknown)
                throw serviceOutcome::ChangeUnknownError(serviceOutcome::unknownText(
                    "The registration of " + record.name, registration.failure, registration.judgement,
                    "Its update key is kept. Refresh the app list once Tarvo can be reached: if the app is "
                    "not there, register it again.",
                    "the app on Tarvo"));
            // The app counts as this wizard's only if the service holds the key sent. With another
            // key there, the private key in this keychain would not match the one on record, so
            // registeredApp_ stays unset.
            if (registration.app->edDSAPublicKey != record.edDSAPublicKey)
                throw Error(record.name + " was registered on Tarvo meanwhile by another setup, with another "
                                          "update key.");
            outcome->app = std::move(registration.app);
            if (icon) {
                try {
                    outcome->app = repository->uploadIcon(*outcome->app, *icon);
                } catch (...) {
                    // The app is registered all the same; its icon can be set in its settings.
                }
            }
            outcome->backupKey = readBackupKey(*keyChain, record.bundleIdentifier);
        },
        [this, outcome, finish, identifier = bundle.identifier](std::exception_ptr error) {
            // Taken over before the error is looked at: the key is in the keychain even if the
            // registration failed.
            if (outcome->ensuredKey)
                generatedPublicKey_ = outcome->ensuredKey;
            setLoading(false);
            if (error) {
                setError(error);
                return finish();
            }
            // No error and no app means that the work stopped for want of a key. The flag makes
            // adoptKey() start the registration again once the key is chosen.
            if (!outcome->app) {
                // Registered with the key chosen, once it is chosen.
                registrationAwaitsKey_ = true;
                setStep(OnboardingStep::importLegacyKey(identifier));
                return finish();
            }
            // Must come before continueAfterCreation(), which leads to goToBackupKey(), and that
            // reads registeredApp_.
            write(registeredApp_, outcome->app, registeredAppProperty);
            continueAfterCreation(outcome->backupKey);
            finish();
        });
}

// createS3App() itself repeats just the checks for a bundle and a running creation, so the bucket
// and the S3 settings should be asked about here first.
bool OnboardingController::canCreateS3App() const {
    return bundleInfo_ && !s3Configuration_.bucket.empty() && !S3SettingCheck::refusal(s3Configuration_) &&
           !isCreatingS3App_;
}

// Unlike in registerApp(), `done` is called without a check and must not be empty.
void OnboardingController::createS3App(Completion done) {
    if (isCreatingS3App_)
        return;
    // A null error here means that the operation ended, not that an app was created.
    if (!bundleInfo_)
        return done(nullptr);
    const BundleInfo bundle = *bundleInfo_;
    // The S3 settings are copied now, so edits made in the form while the creation runs do not
    // reach this app.
    LocalApp app{.bundleIdentifier = bundle.identifier,
                 .edDSAPublicKey = generatedPublicKey_,
                 .iconURL = bundle.appIcon,
                 .id = Uuid::random(),
                 .name = bundle.name,
                 .releases = {},
                 .storage = StorageConfiguration{s3Configuration_}};
    struct Outcome {
        std::optional<std::string> ensuredKey;
        std::optional<LocalApp> app;
        std::optional<SecretText> backupKey;
    };
    auto outcome = std::make_shared<Outcome>();
    // Set on the UI thread before the work is handed over, so a second click already finds it
    // true.
    write(isCreatingS3App_, true, isCreatingS3AppProperty);
    background_.finish(
        [keyChain = keyChain_, staged = stagedKeyChain_, storage = storageController_,
         repository = localAppRepository_, app, outcome]() mutable {
            // In the app's setup turn, which a setup of it on the command line takes too, and
            // which a later run takes before it removes a key that a cut store left.
            std::optional<SetupTurn> turn;
            // `turn` is declared outside the try block to hold the turn until the work ends. It is
            // also declared before `pending`, so it is destroyed after it. The wait is limited to
            // 30 seconds; a timeout becomes a readable message and other file errors pass
            // unchanged.
            try {
                turn.emplace(app.bundleIdentifier, FileLock::WaitNotice{}, std::chrono::seconds(30));
            } catch (const std::filesystem::filesystem_error& error) {
                if (error.code() != std::errc::timed_out)
                    throw;
                throw Error("Another setup of \"" + app.name + "\" (" + app.bundleIdentifier +
                            ") is storing it. Try again once it has finished.");
            }
            // An app stored in a form this version cannot read holds its bundle identifier: its
            // keys are not written over, and the record of a key to store must be readable.
            repository->refuseUnreadable(app.bundleIdentifier);
            // Like the check above, this comes before the first keychain write, so a refusal
            // leaves the keychain as it was.
            PendingS3Credentials::check(*storage);
            // With no key returned the creation goes on, unlike a registration: the app is stored
            // without one and adoptKey() adds it later.
            outcome->ensuredKey = ensureSigningKey(*keyChain, app.bundleIdentifier);
            if (outcome->ensuredKey)
                app.edDSAPublicKey = outcome->ensuredKey;
            // Empty when the form has staged no access key for this app; then there is no pending
            // record and the app is stored without touching S3 credentials.
            const std::optional<S3Credentials> typed = staged->staged(app.bundleIdentifier);
            std::optional<PendingS3Credentials> pending;
            if (typed) {
                // The record is made before the key is written. The other order would leave a
                // moment in which a cut run left a key that no record mentions.
                pending.emplace(*storage, *keyChain, app.bundleIdentifier);
                keyChain->setS3Credentials(*typed, app.bundleIdentifier);
            }
            // Refused, naming the other app, when another stored app has this feed: checked as
            // the app is stored, so an app stored meanwhile by another program counts too.
            repository->createChecked(app);
            // Reached only once the app is stored. If createChecked() throws, the record is not
            // marked done.
            if (pending)
                pending->done();
            // The form stays usable during the creation. If key A was read above and key B was
            // staged since, B is written now, so the stored app does not keep the older one.
            if (std::optional<S3Credentials> newer = staged->pass(app.bundleIdentifier, typed))
                keyChain->setS3Credentials(*newer, app.bundleIdentifier);
            outcome->app = app;
            if (app.edDSAPublicKey)
                outcome->backupKey = readBackupKey(*keyChain, app.bundleIdentifier);
        },
        [this, outcome, done](std::exception_ptr error) {
            // As in registerApp(), a key already stored is remembered even when the creation
            // failed, and a retry uses it again.
            if (outcome->ensuredKey)
                generatedPublicKey_ = outcome->ensuredKey;
            write(isCreatingS3App_, false, isCreatingS3AppProperty);
            if (!error) {
                // Written before the step changes, because goToBackupKey() takes the app from
                // here. `done` runs last, when the new page is already set.
                write(createdLocalApp_, outcome->app, createdLocalAppProperty);
                continueAfterCreation(outcome->backupKey);
            }
            done(error);
        });
}

// The second branch serves S3 apps stored without a key. A registered app cannot get there, since
// it is not sent to the service without one.
void OnboardingController::continueAfterCreation(const std::optional<SecretText>& backupKey) {
    if (generatedPublicKey_)
        goToBackupKey(backupKey);
    else if (bundleInfo_)
        setStep(OnboardingStep::importLegacyKey(bundleInfo_->identifier));
}

void OnboardingController::goToBackupKey(const std::optional<SecretText>& backupKey) {
    if (!generatedPublicKey_ || !bundleInfo_)
        return;
    // A registered app takes precedence over a local one if both exist; with neither, the page
    // stays.
    std::optional<App> app;
    if (registeredApp_)
        app.emplace(*registeredApp_);
    else if (createdLocalApp_)
        app.emplace(*createdLocalApp_);
    else
        return;
    if (backupKey)
        setStep(OnboardingStep::backupKey(*app, *backupKey, *generatedPublicKey_));
    else // the key is stored but cannot be shown: the backup page is left out
        setStep(OnboardingStep::configureSparkle(*app, *generatedPublicKey_));
}

// Shared by the import and the new key, which differ only in `obtainKey`. That runs in the
// background because reading the keychain can block.
void OnboardingController::adoptKey(std::function<SecretBytes()> obtainKey) {
    if (!bundleInfo_ || isLoading_)
        return;
    // Decided on the UI thread before the work starts. When a registration is waiting, no backup
    // key is read here, because registerApp() reads it itself; otherwise an app that exists
    // already goes straight on to its backup page.
    const bool registerNext = registrationAwaitsKey_ && !registeredApp_;
    const bool showsBackup = !registerNext && (registeredApp_ || createdLocalApp_);
    struct Outcome {
        std::string publicKey;
        std::optional<LocalApp> updatedApp;
        std::optional<SecretText> backupKey;
    };
    auto outcome = std::make_shared<Outcome>();
    std::optional<LocalApp> stored = createdLocalApp_;
    setLoading(true);
    background_.finish(
        [keyChain = keyChain_, repository = localAppRepository_, obtainKey = std::move(obtainKey),
         identifier = bundleInfo_->identifier, stored, showsBackup, outcome] {
            // If this throws, nothing has been stored yet, and the completion reports the error
            // and leaves the page as it is.
            const SecretBytes privateKeyData = obtainKey();
            const PrivateKey key(privateKeyData.reveal());
            keyChain->setSparklePrivateKey(privateKeyData, key.publicKey().rawRepresentation(), identifier);
            outcome->publicKey = key.publicKey().baseEncoding();
            // A self-hosted app stored before the choice was made carries no key yet.
            if (stored && stored->edDSAPublicKey != outcome->publicKey) {
                // Only the key changes, in the app as stored now: a change of its storage made
                // meanwhile (by the command line, say) stays.
                outcome->updatedApp = repository->change(
                    stored->id, [&](LocalApp& app) { app.edDSAPublicKey = outcome->publicKey; });
            }
            if (showsBackup)
                outcome->backupKey = readBackupKey(*keyChain, identifier);
        },
        [this, outcome](std::exception_ptr error) {
            setLoading(false);
            if (error)
                return setError(error);
            // Replaces the copy held since the creation, so the following pages get the app with
            // its key.
            if (outcome->updatedApp)
                write(createdLocalApp_, outcome->updatedApp, createdLocalAppProperty);
            generatedPublicKey_ = outcome->publicKey;
            // The flag is cleared first, so the registration resumes once. registerApp() now finds
            // the app's own key in the keychain and does not ask again. It gets no `done`, as the
            // first call's has already run.
            if (registrationAwaitsKey_ && !registeredApp_) {
                registrationAwaitsKey_ = false;
                setStep(OnboardingStep::registerApp());
                registerApp();
                return;
            }
            goToBackupKey(outcome->backupKey);
        });
}

// The getter without a bundle identifier reads the key of Sparkle's own tool. adoptKey() stores a
// copy under the app's identifier.
void OnboardingController::confirmImportLegacyKey() {
    adoptKey([keyChain = keyChain_] { return keyChain->getSparklePrivateKey(); });
}

void OnboardingController::generateNewKey() {
    adoptKey([] { return SecretBytes(PrivateKey().rawRepresentation()); });
}

void OnboardingController::saveReleaseSettings(const App& app, std::function<void()> then) {
    // `then` runs at once here, before this call returns, while after a write it runs later.
    if (!selectedCodesignIdentity_)
        return then();
    // Written away from the UI thread, after the settings changes asked for before it: another
    // program may hold the settings file's lock.
    SettingsWrites::submit(
        [storage = storageController_, bundleIdentifier = app.bundleIdentifier(),
         identity = *selectedCodesignIdentity_, profile = notarizationProfileName_] {
            // The change is merged into the settings as stored at that moment. For example, with
            // identity A and profile "p" stored, choosing B with no profile name gives B and "p",
            // and the DMG settings stay as they were.
            storage->changeReleaseSettings(bundleIdentifier, [&](std::optional<ReleaseSettings>& stored) {
                ReleaseSettings settings = stored.value_or(ReleaseSettings{.codesignIdentity = identity,
                                                                           .keychainProfile = {},
                                                                           .dmgEnabled = true,
                                                                           .showWatermark = std::nullopt,
                                                                           .dmgBackgroundURL = std::nullopt});
                // Needed besides the default above, which applies only when no settings are stored
                // yet.
                settings.codesignIdentity = identity;
                // An empty name means "not chosen yet": a profile stored earlier stays.
                if (!profile.empty())
                    settings.keychainProfile = profile;
                stored = std::move(settings);
            });
        },
        background_.guarded([this, then = std::move(then)](std::exception_ptr error) {
            // On failure `then` is not called, so the step does not change and the user can try
            // again.
            if (error)
                return setError(error);
            then();
        }));
}

void OnboardingController::confirmKeyBackup(const App& app, const std::string& publicKey) {
    setStep(OnboardingStep::configureSparkle(app, publicKey));
}

void OnboardingController::continueFromInfoPlist(const App& app) { setStep(OnboardingStep::fork(app)); }

// The `false` marks the quick route, which makes the header's counter show 6/6;
// continueFromNotarization() passes `true` and gets 8/8.
void OnboardingController::selectQuickSetup(const App& app) { setStep(OnboardingStep::finish(app, false)); }

void OnboardingController::selectFullSetup(const App& app) { setStep(OnboardingStep::codesign(app)); }

void OnboardingController::continueFromCodesign(const App& app) {
    saveReleaseSettings(app, [this, app] { setStep(OnboardingStep::notarization(app)); });
}

void OnboardingController::continueFromNotarization(const App& app,
                                                    const std::optional<std::string>& profileName) {
    auto next = [this, app] { setStep(OnboardingStep::finish(app, true)); };
    // Without a name nothing is written here; an identity chosen earlier was already saved by
    // continueFromCodesign().
    if (!profileName)
        return next();
    // Must come before the save, which reads the name from the member and not from an argument.
    setNotarizationProfileName(*profileName);
    saveReleaseSettings(app, std::move(next));
}

} // namespace tarvo
