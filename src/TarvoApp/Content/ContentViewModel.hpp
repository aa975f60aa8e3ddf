#pragma once

// The main window's root: whether the sign-in form or the main view shows, the one-shot requests
// for the release and onboarding windows, and keeping the signed-in user's record fresh.

#include "TarvoApp/Controller/AppController.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QObject>

#include <functional>
#include <memory>

namespace tarvo {

class ContentViewModel : public QObject {
    Q_OBJECT
public:
    struct Windows {
        std::function<void(const ReleaseContext&)> openRelease;
        std::function<void(const BundleInfo&)> openOnboarding;
    };

    ContentViewModel(std::shared_ptr<AppController> appController, Windows windows);
    ~ContentViewModel() override;

    AppController& appController() { return *appController_; }
    const std::shared_ptr<AppController>& appControllerHandle() const { return appController_; }
    bool isSignedIn() const { return signedIn_; }

    /// Reads the sign-in state again; emits `signedInChanged` when it differs.
    void authStateChanged();
    /// Fetches the signed-in user again (nothing while signed out); the outcome is dropped, the
    /// controller keeps whatever it learns.
    void refreshUser();

Q_SIGNALS:
    void signedInChanged();

private:
    void appStateChanged(AppState::Property property);

    std::shared_ptr<AppController> appController_;
    Windows windows_;
    TaskRunner refresher_;
    ScopedConnection appStateConnection_;
    bool signedIn_;
};

} // namespace tarvo
