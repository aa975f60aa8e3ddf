/*
 * Turns changes in the authentication controller and in AppState into signals and window requests.
 * signedIn_ is a copy of the authentication state, first read in the constructor; the controller's
 * notifications and the end of refreshUser both lead to authStateChanged, which updates it. User
 * fetches and imports of chosen files run through separate TaskRunners, while drops go straight to
 * the application controller.
 */
#include "TarvoApp/Content/ContentViewModel.hpp"

#include "TarvoCore/App/ObservableObject.hpp"
#include "TarvoCore/Services/BundleImportService.hpp"
#include "TarvoUI/Support/SignalBridge.hpp"

namespace tarvo {

ContentViewModel::ContentViewModel(std::shared_ptr<AppController> appController, Windows windows)
    : appController_(std::move(appController)), windows_(std::move(windows)),
      signedIn_(appController_->services().authController->state().isAuthenticated()) {
    // A controller that is not an ObservableObject sends no notifications; its sign-in state is
    // then noticed only when authStateChanged is called, as at the end of refreshUser.
    if (auto* observable = dynamic_cast<ObservableObject*>(appController_->services().authController.get()))
        followSignal(observable->changed(), this, [this](std::string_view name) {
            if (name == "state")
                authStateChanged();
        });
    appStateConnection_ = appController_->appState().didChange.connect(
        [this](AppState::Property property) { appStateChanged(property); });
}

ContentViewModel::~ContentViewModel() = default;

void ContentViewModel::authStateChanged() {
    const bool signedIn = appController_->services().authController->state().isAuthenticated();
    // ContentView rebuilds its whole content on signedInChanged, so a signal without a real change
    // would throw away a half-filled form.
    if (signedIn == signedIn_)
        return;
    signedIn_ = signedIn;
    Q_EMIT signedInChanged();
}

void ContentViewModel::refreshUser() {
    if (!appController_->services().authController->state().isAuthenticated())
        return;
    std::shared_ptr<AuthControllerProtocol> controller = appController_->services().authController;
    // The work holds its own share of the controller and does not touch this object. The returned
    // true only gives the runner a value. Failure rereads the state as well, since a failed fetch
    // may have changed it.
    refresher_.run<bool>(
        [controller] {
            controller->fetchUser();
            return true;
        },
        [this](bool) { authStateChanged(); }, [this](std::exception_ptr) { authStateChanged(); });
}

// Only the last extension counts, in either case: Tool.DMG is accepted, tool.tar.gz is not. An
// empty list is refused.
bool ContentViewModel::acceptsDrop(const std::vector<std::filesystem::path>& files) {
    for (const std::filesystem::path& file : files) {
        std::string extension = file.extension().string();
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".app" || extension == ".dmg" || extension == ".zip")
            return true;
    }
    return false;
}

void ContentViewModel::setDragging(bool dragging) {
    if (dragging == dragging_)
        return;
    dragging_ = dragging;
    Q_EMIT draggingChanged();
}

void ContentViewModel::drop(const std::vector<std::filesystem::path>& files) {
    setDragging(false);
    std::vector<std::shared_ptr<ItemProvider>> providers;
    for (const std::filesystem::path& file : files)
        providers.push_back(std::make_shared<FileItemProvider>(file));
    appController_->importItems(providers);
}

void ContentViewModel::releaseFile(const std::filesystem::path& file) {
    // Called last on both outcomes, so a waiter finds the release opened or the error already set.
    auto ended = [this] {
        if (onReleaseFileEnded)
            onReleaseFileEnded();
    };
    importer_.run<ImportedBundle>([file] { return BundleImportService::importBundle(file); },
                                  [this, ended](ImportedBundle bundle) {
                                      appController_->openRelease(bundle);
                                      ended();
                                  },
                                  [this, ended](std::exception_ptr error) {
                                      appController_->appState().setError(error);
                                      ended();
                                  });
}

void ContentViewModel::appStateChanged(AppState::Property property) {
    AppState& state = appController_->appState();
    // Each request is taken once: the field is emptied after the window is asked for, so the same
    // value set again later asks again.
    if (property == AppState::Property::releaseContext && state.releaseContext()) {
        // Copied before the field is emptied, since the callback runs afterwards and needs the
        // value. Without a callback the request is still used up.
        ReleaseContext context = *state.releaseContext();
        state.setReleaseContext(std::nullopt);
        if (windows_.openRelease)
            windows_.openRelease(context);
    } else if (property == AppState::Property::onboardingBundleInfo && state.onboardingBundleInfo()) {
        BundleInfo info = *state.onboardingBundleInfo();
        state.setOnboardingBundleInfo(std::nullopt);
        if (windows_.openOnboarding)
            windows_.openOnboarding(info);
    }
}

} // namespace tarvo
