#pragma once

// The main window's root: whether the sign-in form or the main view shows, the one-shot requests
// for the release and onboarding windows, and keeping the signed-in user's record fresh.

#include "TarvoApp/Controller/AppController.hpp"
#include "TarvoApp/MainView/MainViewModel.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QObject>

#include <filesystem>
#include <vector>

#include <functional>
#include <memory>

namespace tarvo {

class ContentViewModel : public QObject {
    Q_OBJECT
public:
    struct Windows {
        std::function<void(const ReleaseContext&)> openRelease;
        std::function<void(const BundleInfo&)> openOnboarding;
        /// What the main view opens by itself ("licenses", "onboarding" without a build).
        MainViewModel::OpenWindow openWindow;
    };

    ContentViewModel(std::shared_ptr<AppController> appController, Windows windows);
    ~ContentViewModel() override;

    AppController& appController() { return *appController_; }
    const std::shared_ptr<AppController>& appControllerHandle() const { return appController_; }
    bool isSignedIn() const { return signedIn_; }
    const Windows& windows() const { return windows_; }

    /// Reads the sign-in state again; emits `signedInChanged` when it differs.
    void authStateChanged();
    /// Fetches the signed-in user again (nothing while signed out); the outcome is dropped, the
    /// controller keeps whatever it learns.
    void refreshUser();

    /// A drag is welcome when one of its files is an app bundle, a disk image or a ZIP archive.
    static bool acceptsDrop(const std::vector<std::filesystem::path>& files);
    bool isDragging() const { return dragging_; }
    void setDragging(bool dragging);
    /// Hands every dropped file, in drop order, to the application controller in one call.
    void drop(const std::vector<std::filesystem::path>& files);
    /// The file chosen in the release dialog: imported off the UI thread, then opened for
    /// release; a failure lands in the application's error.
    void releaseFile(const std::filesystem::path& file);

    /// Runs after a chosen file's import has ended (tests wait on it).
    std::function<void()> onReleaseFileEnded;

Q_SIGNALS:
    void signedInChanged();
    void draggingChanged();

private:
    void appStateChanged(AppState::Property property);

    std::shared_ptr<AppController> appController_;
    Windows windows_;
    TaskRunner refresher_;
    TaskRunner importer_;
    bool dragging_ = false;
    ScopedConnection appStateConnection_;
    bool signedIn_;
};

} // namespace tarvo
