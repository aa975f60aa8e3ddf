#pragma once

// The first-run wizard's one source of truth: the current step and everything learnt on the way
// (the bundle, the app created on the service or on the user's S3 storage, the app's update key,
// the S3 settings, the code-signing identity, the notarization profile, the last error). It does
// the keychain, settings and service work and moves the wizard forward.
//
// Everything here is called on the UI thread. The keychain's and the repositories' blocking calls
// run through the dispatcher (the keychain can hang for long when its daemon is gone), the saves
// among them as work that quit lets finish, and their
// outcome is applied on the UI thread, never after the controller is gone.

#include "Ed25519/PrivateKey.hpp"
#include "KeyChain/KeyChainStore.hpp"
#include "Models/AppType.hpp"
#include "Models/BundleInfo.hpp"
#include "Models/CodesignIdentity.hpp"
#include "Models/LocalApp.hpp"
#include "Models/S3Configuration.hpp"
#include "Models/ServerApp.hpp"
#include "Onboarding/GuardedDispatch.hpp"
#include "Onboarding/OnboardingStep.hpp"
#include "Onboarding/StagedS3KeyChain.hpp"
#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/App/ObservableObject.hpp"
#include "TarvoCore/Extensions/Dispatcher.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"
#include "TarvoCore/Services/IconPNGWriter.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

class OnboardingController final : public ObservableObject {
public:
    /// Called on the UI thread when an asynchronous operation has ended: null, or what it threw.
    using Completion = std::function<void(std::exception_ptr)>;

    /// The property names that changed() reports.
    static constexpr std::string_view currentStepProperty = "currentStep";
    static constexpr std::string_view isLoadingProperty = "isLoading";
    static constexpr std::string_view bundleInfoProperty = "bundleInfo";
    static constexpr std::string_view registeredAppProperty = "registeredApp";
    static constexpr std::string_view createdLocalAppProperty = "createdLocalApp";
    static constexpr std::string_view s3ConfigurationProperty = "s3Configuration";
    static constexpr std::string_view selectedCodesignIdentityProperty = "selectedCodesignIdentity";
    static constexpr std::string_view notarizationProfileNameProperty = "notarizationProfileName";
    static constexpr std::string_view errorProperty = "error";
    static constexpr std::string_view isCreatingS3AppProperty = "isCreatingS3App";

    /// Starts at chooseHosting, with or without a bundle. `writeIcon` draws the icon that a
    /// registration uploads.
    OnboardingController(std::shared_ptr<APIClient> apiClient, std::shared_ptr<KeyChainStore> keyChain,
                         std::shared_ptr<StorageControllerProtocol> storageController,
                         std::optional<BundleInfo> bundleInfo, std::shared_ptr<Dispatcher> dispatcher,
                         IconPNGWriter writeIcon = standardIconPNGWriter());
    OnboardingController(const OnboardingController&) = delete;
    OnboardingController& operator=(const OnboardingController&) = delete;

    const OnboardingStep& currentStep() const { return currentStep_; }
    bool isLoading() const { return isLoading_; }
    /// True while createS3App() runs: a second creation waits for the first to end.
    bool isCreatingS3App() const { return isCreatingS3App_; }
    /// "Create App": a bundle, a bucket name (blanks count) and no creation running.
    bool canCreateS3App() const;
    const std::optional<BundleInfo>& bundleInfo() const { return bundleInfo_; }
    const std::optional<ServerApp>& registeredApp() const { return registeredApp_; }
    const std::optional<LocalApp>& createdLocalApp() const { return createdLocalApp_; }
    const S3Configuration& s3Configuration() const { return s3Configuration_; }
    void setS3Configuration(S3Configuration configuration);
    const std::optional<CodesignIdentity>& selectedCodesignIdentity() const {
        return selectedCodesignIdentity_;
    }
    void setSelectedCodesignIdentity(std::optional<CodesignIdentity> identity);
    const std::string& notarizationProfileName() const { return notarizationProfileName_; }
    void setNotarizationProfileName(std::string name);
    const std::exception_ptr& error() const { return error_; }
    void setError(std::exception_ptr error);
    const std::shared_ptr<KeyChainStore>& keyChain() const { return keyChain_; }
    /// The keychain for the S3 form: the access key typed there is stored by createS3App(),
    /// with the app, and not before.
    std::shared_ptr<KeyChainStore> s3FormKeyChain() const { return stagedKeyChain_; }
    /// Where the pages run their own blocking work.
    const std::shared_ptr<Dispatcher>& dispatcher() const { return background_.dispatcher(); }

    /// The header's counter: "stepNumber/totalSteps".
    int stepNumber() const;
    int totalSteps() const;

    /// Reads the bundle's Info.plist into bundleInfo; throws BundleInfoError, changing nothing.
    void selectApp(const Url& url);
    void selectHosting(AppType type);

    /// Registers the app with the service: the update key first (found, or made and stored),
    /// then the service's record, then the icon. Failures go to error(); `done` runs when the
    /// operation has ended (at once without a bundle). With a key of Sparkle's own tool and none
    /// of the app's own, the wizard first asks which key to use and registers after the choice.
    void registerApp(std::function<void()> done = {});
    /// Creates the self-hosted app in the stored list, with the access key typed into the S3 form,
    /// in the app's setup turn: a cut at any moment leaves neither the key nor the app, or both
    /// (see PendingS3Credentials). Failures reach `done` only. Ignored, with `done` never called,
    /// while a creation is still running.
    void createS3App(Completion done);
    /// Takes the key of Sparkle's own tool as the app's key, loading meanwhile. Failures go to
    /// error(). Ignored while the wizard is loading.
    void confirmImportLegacyKey();
    /// Gives the app a new key; the legacy key stays untouched. As confirmImportLegacyKey().
    void generateNewKey();

    void confirmKeyBackup(const App& app, const std::string& publicKey);
    void continueFromInfoPlist(const App& app);
    void selectQuickSetup(const App& app);
    void selectFullSetup(const App& app);
    /// Saves the selected identity into the app's release settings (when one is selected), then
    /// shows the notarization page once it is written. A failed write goes to error() and the
    /// page stays.
    void continueFromCodesign(const App& app);
    /// With a name: records it and saves the release settings (when an identity is selected).
    /// Then the finish page of the full setup; a failed write goes to error() and the page stays.
    void continueFromNotarization(const App& app, const std::optional<std::string>& profileName);

    /// The web address the registration record carries until the service answers with its own.
    static Url placeholderAppcastURL();
    /// The public base URL of a fresh S3 configuration, until the form replaces it.
    static Url placeholderPublicBaseURL();

private:
    /// The app's public key in Base64; nothing when the app has no key of its own but the
    /// keychain holds one of Sparkle's own tool. A read failure other than "not found" is thrown:
    /// no key is made over one that could not be read. Blocks: run away from the UI thread.
    static std::optional<std::string> ensureSigningKey(KeyChainStore& keyChain,
                                                       const std::string& bundleIdentifier);
    /// Stores the key `obtainKey` gives (called away from the UI thread) as the app's own, then
    /// moves on from the legacy choice.
    void adoptKey(std::function<SecretBytes()> obtainKey);
    /// `backupKey`: the app's private key as read back after it was stored, when it could be.
    void continueAfterCreation(const std::optional<SecretText>& backupKey);
    void goToBackupKey(const std::optional<SecretText>& backupKey);
    /// Merges the selected identity and the profile name into the stored settings, then calls
    /// `then` on the UI thread; a failed write sets error() instead. Without a selected identity
    /// nothing is written and `then` runs at once.
    void saveReleaseSettings(const App& app, std::function<void()> then);
    void setStep(OnboardingStep step);
    void setLoading(bool loading);

    OnboardingStep currentStep_ = OnboardingStep::chooseHosting();
    bool isLoading_ = false;
    bool isCreatingS3App_ = false;
    std::optional<std::string> generatedPublicKey_;
    std::optional<BundleInfo> bundleInfo_;
    std::optional<ServerApp> registeredApp_;
    std::optional<LocalApp> createdLocalApp_;
    S3Configuration s3Configuration_;
    std::optional<CodesignIdentity> selectedCodesignIdentity_;
    std::string notarizationProfileName_;
    std::exception_ptr error_;
    std::shared_ptr<KeyChainStore> keyChain_;
    std::shared_ptr<StagedS3KeyChain> stagedKeyChain_;
    std::shared_ptr<StorageControllerProtocol> storageController_;
    std::shared_ptr<LocalAppRepository> localAppRepository_;
    std::shared_ptr<ServerAppRepository> serverAppRepository_;
    GuardedDispatch background_;
    /// A registration that waits for the choice between the legacy key and a new one.
    bool registrationAwaitsKey_ = false;
};

} // namespace tarvo
