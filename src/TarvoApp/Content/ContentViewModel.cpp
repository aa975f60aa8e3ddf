#include "TarvoApp/Content/ContentViewModel.hpp"

#include "TarvoCore/App/ObservableObject.hpp"
#include "TarvoUI/Support/SignalBridge.hpp"

namespace tarvo {

ContentViewModel::ContentViewModel(std::shared_ptr<AppController> appController, Windows windows)
    : appController_(std::move(appController)), windows_(std::move(windows)),
      signedIn_(appController_->services().authController->state().isAuthenticated()) {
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
    if (signedIn == signedIn_)
        return;
    signedIn_ = signedIn;
    Q_EMIT signedInChanged();
}

void ContentViewModel::refreshUser() {
    if (!appController_->services().authController->state().isAuthenticated())
        return;
    std::shared_ptr<AuthControllerProtocol> controller = appController_->services().authController;
    refresher_.run<bool>(
        [controller] {
            controller->fetchUser();
            return true;
        },
        [this](bool) { authStateChanged(); }, [this](std::exception_ptr) { authStateChanged(); });
}

void ContentViewModel::appStateChanged(AppState::Property property) {
    AppState& state = appController_->appState();
    // Each request is taken once: the field is emptied after the window is asked for, so the same
    // value set again later asks again.
    if (property == AppState::Property::releaseContext && state.releaseContext()) {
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
