#pragma once

// The window of the first-run wizard, opened for an imported build that belongs to none of the
// user's apps (the wizard starts with its bundle) or from the main window without one. When the
// wizard finishes, the new app is selected on its general settings page, the window closes and
// the app list is refreshed. Closing the window half-way changes nothing in the shared state.

#include "Models/BundleInfo.hpp"
#include "Onboarding/OnboardingController.hpp"
#include "Onboarding/OnboardingScreen.hpp"
#include "Settings/Codesigning/CodesignIdentityPickerModel.hpp"
#include "Settings/S3/S3SettingsModel.hpp"
#include "TarvoApp/Controller/AppController.hpp"

#include <QWidget>

#include <memory>
#include <optional>

namespace tarvo {

class AppOnboardingWindow : public QWidget {
public:
    AppOnboardingWindow(std::shared_ptr<AppController> appController, BundleInfo bundle,
                        QWidget* parent = nullptr);
    /// Without a bundle: the user picks the app inside the wizard.
    explicit AppOnboardingWindow(std::shared_ptr<AppController> appController, QWidget* parent = nullptr);
    ~AppOnboardingWindow() override;
    /// With the given dispatcher and borrowed views (tests, the gallery).
    AppOnboardingWindow(std::shared_ptr<AppController> appController, std::optional<BundleInfo> bundle,
                        std::shared_ptr<Dispatcher> dispatcher, OnboardingViews views,
                        QWidget* parent = nullptr);

    OnboardingController& controller() { return *controller_; }
    OnboardingScreen& screen() { return *screen_; }

    /// The settings pages' views that the wizard borrows. The identity picker looks up the
    /// keychain's identities through `discover` and `run` (by default the keychain, on a worker);
    /// the S3 form checks the bucket through `checkBucket` (by default the real bucket).
    static OnboardingViews standardViews(CodesignIdentityPickerModel::Discover discover = {},
                                         BlockingRunner run = {}, S3SettingsModel::Checker checkBucket = {});

private:
    void finish(const App& app);

    std::shared_ptr<AppController> appController_;
    std::unique_ptr<OnboardingController> controller_;
    ScopedConnection titleFollowing_;
    OnboardingScreen* screen_;
};

} // namespace tarvo
