#include "Onboarding/OnboardingController.hpp"

#include "KeyChain/KeychainError.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Uuid.hpp"

namespace tarvo {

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
      keyChain_(std::move(keyChain)), storageController_(std::move(storageController)),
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

int OnboardingController::stepNumber() const {
    if (currentStep_.kind() == OnboardingStep::Kind::finish)
        return currentStep_.isFullSetup() ? 8 : 6;
    return currentStep_.number() + 1;
}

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
    BundleInfo info = BundleInfo::read(url);
    write(bundleInfo_, std::optional<BundleInfo>(std::move(info)), bundleInfoProperty);
}

void OnboardingController::selectHosting(AppType type) {
    setStep(type == AppType::tarvo ? OnboardingStep::registerApp() : OnboardingStep::configureS3());
}

std::optional<std::string> OnboardingController::ensureSigningKey(const std::string& bundleIdentifier) {
    std::optional<SecretBytes> own =
        ifStored([&] { return keyChain_->getSparklePrivateKey(bundleIdentifier); });
    if (own)
        return PrivateKey(own->reveal()).publicKey().baseEncoding();
    try {
        (void)keyChain_->getSparklePrivateKey();
        return std::nullopt;
    } catch (...) {
        // Without a readable key of Sparkle's own tool the app simply gets a new one; no item
        // of the app's exists that it could replace.
    }
    PrivateKey key;
    keyChain_->setSparklePrivateKey(SecretBytes(key.rawRepresentation()), key.publicKey().rawRepresentation(),
                                    bundleIdentifier);
    return key.publicKey().baseEncoding();
}

void OnboardingController::registerApp(std::function<void()> done) {
    auto finish = [done] {
        if (done)
            done();
    };
    if (!bundleInfo_)
        return finish();
    setLoading(true);
    const BundleInfo bundle = *bundleInfo_;
    try {
        if (auto key = ensureSigningKey(bundle.identifier))
            generatedPublicKey_ = std::move(key);
    } catch (...) {
        setLoading(false);
        setError(std::current_exception());
        return finish();
    }
    if (!generatedPublicKey_) {
        // The service takes no app without a public key: ask for the key first and register
        // with the one chosen.
        setLoading(false);
        registrationAwaitsKey_ = true;
        setStep(OnboardingStep::importLegacyKey(bundle.identifier));
        return finish();
    }

    const ServerApp record{.id = Uuid::random(),
                           .name = bundle.name,
                           .bundleIdentifier = bundle.identifier,
                           .edDSAPublicKey = generatedPublicKey_,
                           .fullReleaseNotesURL = std::nullopt,
                           .iconURL = std::nullopt,
                           .appcastURL = placeholderAppcastURL()};
    auto result = std::make_shared<std::optional<ServerApp>>();
    background_.run(
        [repository = serverAppRepository_, record, icon = bundle.appIcon, result] {
            *result = repository->create(record);
            if (icon) {
                try {
                    *result = repository->uploadIcon(**result, *icon);
                } catch (...) {
                    // The app is registered all the same; its icon can be set in its settings.
                }
            }
        },
        [this, result, finish](std::exception_ptr error) {
            setLoading(false);
            if (error) {
                setError(error);
                return finish();
            }
            write(registeredApp_, *result, registeredAppProperty);
            continueAfterCreation();
            finish();
        });
}

bool OnboardingController::canCreateS3App() const {
    return bundleInfo_ && !s3Configuration_.bucket.empty() && !isCreatingS3App_;
}

void OnboardingController::createS3App(Completion done) {
    if (isCreatingS3App_)
        return;
    if (!bundleInfo_)
        return done(nullptr);
    const BundleInfo bundle = *bundleInfo_;
    try {
        if (auto key = ensureSigningKey(bundle.identifier))
            generatedPublicKey_ = std::move(key);
    } catch (...) {
        return done(std::current_exception());
    }
    const LocalApp app{.bundleIdentifier = bundle.identifier,
                       .edDSAPublicKey = generatedPublicKey_,
                       .iconURL = bundle.appIcon,
                       .id = Uuid::random(),
                       .name = bundle.name,
                       .releases = {},
                       .storage = StorageConfiguration{s3Configuration_}};
    write(isCreatingS3App_, true, isCreatingS3AppProperty);
    // Refused, naming the other app, when another stored app has this feed: checked as the app
    // is stored, so an app stored meanwhile by another program counts too.
    background_.run([repository = localAppRepository_, app] { repository->createChecked(app); },
                    [this, app, done](std::exception_ptr error) {
                        write(isCreatingS3App_, false, isCreatingS3AppProperty);
                        if (!error) {
                            write(createdLocalApp_, std::optional<LocalApp>(app), createdLocalAppProperty);
                            continueAfterCreation();
                        }
                        done(error);
                    });
}

void OnboardingController::continueAfterCreation() {
    if (generatedPublicKey_)
        goToBackupKey();
    else if (bundleInfo_)
        setStep(OnboardingStep::importLegacyKey(bundleInfo_->identifier));
}

void OnboardingController::goToBackupKey() {
    if (!generatedPublicKey_ || !bundleInfo_)
        return;
    std::optional<App> app;
    if (registeredApp_)
        app.emplace(*registeredApp_);
    else if (createdLocalApp_)
        app.emplace(*createdLocalApp_);
    else
        return;
    try {
        PrivateKey key(keyChain_->getSparklePrivateKey(bundleInfo_->identifier).reveal());
        setStep(OnboardingStep::backupKey(*app, SecretText(key.baseEncoding()), *generatedPublicKey_));
    } catch (...) {
        // The key is stored but cannot be shown: the backup page is left out.
        setStep(OnboardingStep::configureSparkle(*app, *generatedPublicKey_));
    }
}

void OnboardingController::adoptKey(const SecretBytes& privateKeyData, const PrivateKey& key) {
    const std::string& bundleIdentifier = bundleInfo_->identifier;
    keyChain_->setSparklePrivateKey(privateKeyData, key.publicKey().rawRepresentation(), bundleIdentifier);
    std::string publicKey = key.publicKey().baseEncoding();
    // A self-hosted app stored before the choice was made carries no key yet.
    if (createdLocalApp_ && createdLocalApp_->edDSAPublicKey != publicKey) {
        // Only the key changes, in the app as stored now: a change of its storage made meanwhile
        // (by the command line, say) stays.
        LocalApp updated = localAppRepository_->change(
            createdLocalApp_->id, [&](LocalApp& stored) { stored.edDSAPublicKey = publicKey; });
        write(createdLocalApp_, std::optional<LocalApp>(std::move(updated)), createdLocalAppProperty);
    }
    generatedPublicKey_ = std::move(publicKey);
    if (registrationAwaitsKey_ && !registeredApp_) {
        registrationAwaitsKey_ = false;
        setStep(OnboardingStep::registerApp());
        registerApp();
        return;
    }
    goToBackupKey();
}

void OnboardingController::confirmImportLegacyKey() {
    if (!bundleInfo_)
        return;
    try {
        SecretBytes data = keyChain_->getSparklePrivateKey();
        PrivateKey key(data.reveal());
        adoptKey(data, key);
    } catch (...) {
        setError(std::current_exception());
    }
}

void OnboardingController::generateNewKey() {
    if (!bundleInfo_)
        return;
    try {
        PrivateKey key;
        adoptKey(SecretBytes(key.rawRepresentation()), key);
    } catch (...) {
        setError(std::current_exception());
    }
}

bool OnboardingController::saveReleaseSettings(const App& app) {
    if (!selectedCodesignIdentity_)
        return true;
    try {
        storageController_->changeReleaseSettings(
            app.bundleIdentifier(), [&](std::optional<ReleaseSettings>& stored) {
                ReleaseSettings settings =
                    stored.value_or(ReleaseSettings{.codesignIdentity = *selectedCodesignIdentity_,
                                                    .keychainProfile = {},
                                                    .dmgEnabled = true,
                                                    .showWatermark = std::nullopt,
                                                    .dmgBackgroundURL = std::nullopt});
                settings.codesignIdentity = *selectedCodesignIdentity_;
                // An empty name means "not chosen yet": a profile stored earlier stays.
                if (!notarizationProfileName_.empty())
                    settings.keychainProfile = notarizationProfileName_;
                stored = std::move(settings);
            });
        return true;
    } catch (...) {
        setError(std::current_exception());
        return false;
    }
}

void OnboardingController::confirmKeyBackup(const App& app, const std::string& publicKey) {
    setStep(OnboardingStep::configureSparkle(app, publicKey));
}

void OnboardingController::continueFromInfoPlist(const App& app) { setStep(OnboardingStep::fork(app)); }

void OnboardingController::selectQuickSetup(const App& app) { setStep(OnboardingStep::finish(app, false)); }

void OnboardingController::selectFullSetup(const App& app) { setStep(OnboardingStep::codesign(app)); }

void OnboardingController::continueFromCodesign(const App& app) {
    if (saveReleaseSettings(app))
        setStep(OnboardingStep::notarization(app));
}

void OnboardingController::continueFromNotarization(const App& app,
                                                    const std::optional<std::string>& profileName) {
    if (profileName) {
        setNotarizationProfileName(*profileName);
        if (!saveReleaseSettings(app))
            return;
    }
    setStep(OnboardingStep::finish(app, true));
}

} // namespace tarvo
