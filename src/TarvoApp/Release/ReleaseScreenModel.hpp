#pragma once

// The rules of the release window: which of its four faces shows, what the header's action
// button says and does, the warning before a release without notarization, the publishing run
// and its retry and cancel, and the notarization assessment that runs while the window is open.
// The window builds itself from this and forwards the user's actions to it.

#include "Models/NotarizationAssessment.hpp"
#include "Models/NotarizationPolicy.hpp"
#include "Models/PackageFormat.hpp"
#include "TarvoCore/Services/ReleaseController/ReleaseControlling.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo {

class ReleaseScreenModel : public QObject {
    Q_OBJECT
public:
    enum class Display { editing, publishing, published, uploadFailed };
    using OnDone = std::function<void(const Release&, const App&)>;
    /// Says what will become of notarization; blocking, run on a worker.
    using Assessor = std::function<NotarizationAssessment(const ImportedBundle&, const PackageFormat&,
                                                          const NotarizationPolicy&)>;

    /// Without `assessor`, a new BinaryPreparationService makes the assessment.
    ReleaseScreenModel(std::shared_ptr<ReleaseControlling> releaseController, ImportedBundle importedBundle,
                       std::optional<ReleaseSettings> settings, OnDone onDone, Assessor assessor = {});
    ~ReleaseScreenModel() override;

    ReleaseControlling& releaseController() const { return *releaseController_; }
    const ImportedBundle& importedBundle() const { return importedBundle_; }
    const std::optional<ReleaseSettings>& settings() const { return settings_; }

    /// The window is shown: the assessment starts (again only when its identity has changed).
    void appear();
    /// The window goes: the assessment stops and the publishing run is cancelled; a retry goes on.
    void disappear();

    /// The assessment's identity: the bundle identifier followed by the keychain profile.
    std::string assessmentIdentity() const;
    /// What the assessment is made for: ZIP and skip without settings.
    PackageFormat assessedPackageFormat() const;
    NotarizationPolicy assessedNotarizationPolicy() const;
    /// None until the assessment has ended.
    const std::optional<NotarizationAssessment>& notarizationAssessment() const { return assessment_; }

    Display display() const;
    /// "Done" once published; otherwise "Publish" with the Published option on, else "Upload".
    QString actionLabel() const;
    HeaderButton::State buttonState() const;
    /// Command-S works for every label but "Done".
    bool hasShortcut() const { return display() != Display::published; }
    /// The running step's text, while publishing; while the upload waits for another release or
    /// edit of the app's appcast, that wait.
    QString stepText() const;
    /// The wait for another writer of the appcast while a publishing run or a retry is under way;
    /// empty when nothing waits.
    QString lockWaitText() const;
    /// Told by the window's pipeline, on the UI thread, when its upload has waited a while for the
    /// appcast's lock (true) and when it goes on (false).
    void setWaitingForLock(bool waiting);
    /// The app's highest release by bundle version, before this one.
    std::optional<Release> previousRelease() const;
    /// The release shown after publishing.
    std::optional<Release> publishedRelease() const;

    /// The header's button (and Command-S): "Done" hands the release on; otherwise publishes.
    void performAction();
    /// Publishes unless a run is under way or done; asks first when the build will not be
    /// notarized.
    void publishAction();
    bool isNotarizationWarningPresented() const { return warningPresented_; }
    /// "Release Anyway".
    void releaseAnyway();
    /// "Cancel", "Learn More" or dismissal.
    void dismissNotarizationWarning();
    /// The upload failure panel's "Retry" and "Cancel".
    void retry();
    void cancelUpload();

    /// The first alert's error: a failed publish or retry.
    const std::exception_ptr& error() const { return error_; }
    void clearError();

Q_SIGNALS:
    void changed();

private:
    void startPublish();
    void setError(std::exception_ptr error);

    std::shared_ptr<ReleaseControlling> releaseController_;
    ImportedBundle importedBundle_;
    std::optional<ReleaseSettings> settings_;
    OnDone onDone_;
    Assessor assessor_;
    TaskRunner assessmentTask_;
    std::optional<std::string> assessedIdentity_;
    std::optional<NotarizationAssessment> assessment_;
    /// The latest publishing run's cancellation flag.
    std::shared_ptr<bool> task_;
    bool warningPresented_ = false;
    bool waitingForLock_ = false;
    std::exception_ptr error_;
};

} // namespace tarvo
