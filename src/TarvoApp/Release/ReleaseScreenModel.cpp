/*
 * Turns the release controller's state into what the window shows and the window's actions into
 * controller calls. The controller's change signal is passed on as this object's own, so a
 * listener re-reads the getters rather than receiving values. Pressing the action button goes
 * through the notarization check before a run starts, and the run's outcome comes back through a
 * callback that clears the lock wait and stores an error. The assessment runs beside this and
 * feeds that check.
 */
#include "TarvoApp/Release/ReleaseScreenModel.hpp"

#include "TarvoCore/Services/BinaryPreparationService.hpp"
#include "TarvoCore/Services/ReleaseController/ReleaseController.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageProvider.hpp"
#include "TarvoUI/Support/SignalBridge.hpp"

#include <QPointer>

namespace tarvo {

ReleaseScreenModel::ReleaseScreenModel(std::shared_ptr<ReleaseControlling> releaseController,
                                       ImportedBundle importedBundle, std::optional<ReleaseSettings> settings,
                                       OnDone onDone, Assessor assessor)
    : releaseController_(std::move(releaseController)), importedBundle_(std::move(importedBundle)),
      settings_(std::move(settings)), onDone_(std::move(onDone)), assessor_(std::move(assessor)) {
    // An empty assessor gets a default that builds its service inside the call, so the worker
    // shares no service object with the window.
    if (!assessor_)
        assessor_ = [](const ImportedBundle& bundle, const PackageFormat& format,
                       const NotarizationPolicy& policy) {
            return BinaryPreparationService().assessNotarization(bundle, format, policy);
        };
    followSignal(releaseController_->changed(), this, [this](std::string_view) { Q_EMIT changed(); });
}

ReleaseScreenModel::~ReleaseScreenModel() { disappear(); }

// Calling this again with the same identity does nothing, whether the assessment is still running
// or has ended. The identity is recorded before the run starts, so a second show during the run
// does not start another.
void ReleaseScreenModel::appear() {
    const std::string identity = assessmentIdentity();
    if (assessedIdentity_ == identity)
        return;
    assessedIdentity_ = identity;
    // The work captures copies of the assessor, bundle, format and policy, so the worker reads no
    // member of this object. Only the completion uses `this`; the destructor goes through
    // disappear(), which cancels a busy task first.
    assessmentTask_.run<NotarizationAssessment>(
        [assessor = assessor_, bundle = importedBundle_, format = assessedPackageFormat(),
         policy = assessedNotarizationPolicy()] { return assessor(bundle, format, policy); },
        [this](NotarizationAssessment assessment) {
            assessment_ = assessment;
            Q_EMIT changed();
        });
}

void ReleaseScreenModel::disappear() {
    // Forgetting the identity only for an interrupted assessment lets the next appear() start it
    // again, while a finished one keeps its result and is not repeated.
    if (assessmentTask_.busy()) {
        assessmentTask_.cancel();
        assessedIdentity_.reset();
    }
    // The completion of the run holds the same flag and returns early once it is true, so a late
    // outcome changes nothing here. Without a run under way or done, task_ is null and there is
    // nothing to mark.
    if (task_)
        *task_ = true;
    task_.reset();
}

// Plain concatenation: identifier "abc" with profile "team" gives "abcteam", and without settings
// just "abc".
std::string ReleaseScreenModel::assessmentIdentity() const {
    return importedBundle_.id() + (settings_ ? settings_->keychainProfile : std::string());
}

PackageFormat ReleaseScreenModel::assessedPackageFormat() const {
    if (!settings_ || !settings_->dmgEnabled.value())
        return {PackageFormat::Zip{}};
    return settings_->packageFormat(settings_->showWatermark.value_or(false), std::nullopt);
}

NotarizationPolicy ReleaseScreenModel::assessedNotarizationPolicy() const {
    return ReleaseController::notarizationPolicy(settings_);
}

// A state other than the three tested here counts as editing.
ReleaseScreenModel::Display ReleaseScreenModel::display() const {
    const auto& state = releaseController_->state().value;
    if (std::holds_alternative<ReleaseState::Publishing>(state))
        return Display::publishing;
    if (std::holds_alternative<ReleaseState::Published>(state))
        return Display::published;
    if (std::holds_alternative<ReleaseState::UploadFailed>(state))
        return Display::uploadFailed;
    return Display::editing;
}

// isPublished() here is the option in the form, not the state of the run; that state was settled
// by display() above.
QString ReleaseScreenModel::actionLabel() const {
    if (display() == Display::published)
        return "Done";
    return releaseController_->isPublished() ? "Publish" : "Upload";
}

HeaderButton::State ReleaseScreenModel::buttonState() const {
    // "Done" itself is an idle button.
    return display() == Display::publishing ? HeaderButton::State::loading : HeaderButton::State::idle;
}

QString ReleaseScreenModel::stepText() const {
    // The pointer is null outside a publishing state, which gives empty text even if a retry is
    // waiting; lockWaitText() covers that case.
    if (auto* publishing = std::get_if<ReleaseState::Publishing>(&releaseController_->state().value)) {
        if (waitingForLock_)
            return lockWaitText();
        return QString::fromUtf8(description(publishing->step).data(),
                                 static_cast<qsizetype>(description(publishing->step).size()));
    }
    return {};
}

QString ReleaseScreenModel::lockWaitText() const {
    if (!waitingForLock_)
        return {};
    return QString(AppcastStorageProvider::lockWaitText) + "...";
}

// Repeating the current value emits nothing, so completions can pass false without checking
// whether a wait was ever reported.
void ReleaseScreenModel::setWaitingForLock(bool waiting) {
    if (waitingForLock_ == waiting)
        return;
    waitingForLock_ = waiting;
    Q_EMIT changed();
}

// Relies on sortedByBundleVersion putting the highest version first.
std::optional<Release> ReleaseScreenModel::previousRelease() const {
    const std::vector<Release> sorted = sortedByBundleVersion(releaseController_->app().releases());
    if (sorted.empty())
        return std::nullopt;
    return sorted.front();
}

std::optional<Release> ReleaseScreenModel::publishedRelease() const {
    if (auto* published = std::get_if<ReleaseState::Published>(&releaseController_->state().value))
        return published->release;
    return std::nullopt;
}

// A published release ends the action here even without an onDone_ callback, so "Done" never falls
// through to publishing.
void ReleaseScreenModel::performAction() {
    if (std::optional<Release> release = publishedRelease()) {
        if (onDone_)
            onDone_(*release, releaseController_->app());
        return;
    }
    publishAction();
}

void ReleaseScreenModel::publishAction() {
    const Display now = display();
    if (now == Display::publishing || now == Display::published)
        return;
    // An assessment that has not ended is an empty optional, which equals no value, so publishing
    // then starts without the warning. After a failed upload this path is open too, as display()
    // is neither publishing nor published.
    if (assessment_ == NotarizationAssessment::notNotarized) {
        warningPresented_ = true;
        Q_EMIT changed();
        return;
    }
    startPublish();
}

// The flag drops and listeners hear of it before the run starts, so the warning is gone from the
// model by the time the state turns to publishing.
void ReleaseScreenModel::releaseAnyway() {
    warningPresented_ = false;
    Q_EMIT changed();
    startPublish();
}

void ReleaseScreenModel::dismissNotarizationWarning() {
    if (!warningPresented_)
        return;
    warningPresented_ = false;
    Q_EMIT changed();
}

void ReleaseScreenModel::startPublish() {
    // A new run replaces the handle of an earlier one without cancelling it; only the latest run
    // is cancelled when the window goes.
    auto cancelled = std::make_shared<bool>(false);
    task_ = cancelled;
    QPointer<ReleaseScreenModel> self(this);
    releaseController_->publish(importedBundle_, settings_,
                                [self, cancelled](ReleaseControlling::PublishOutcome outcome) {
                                    // The closure owns a share of the flag, so it stays readable
                                    // after task_ is replaced or reset. The guarded pointer covers
                                    // a model destroyed before the outcome arrives.
                                    if (*cancelled || !self)
                                        return;
                                    // The wait is cleared on success and failure alike, before an
                                    // error is announced, so no wait text outlives the run.
                                    self->setWaitingForLock(false);
                                    if (outcome.error)
                                        self->setError(outcome.error);
                                });
}

void ReleaseScreenModel::retry() {
    // The retry is not tied to the window: it holds the controller until the upload has ended.
    QPointer<ReleaseScreenModel> self(this);
    releaseController_->retryUpload([self, keep = releaseController_](std::exception_ptr error) {
        if (!self)
            return;
        self->setWaitingForLock(false);
        if (error)
            self->setError(error);
    });
}

void ReleaseScreenModel::cancelUpload() { releaseController_->cancelUpload(); }

void ReleaseScreenModel::setError(std::exception_ptr error) {
    error_ = std::move(error);
    Q_EMIT changed();
}

// Returning early when there is no error keeps a repeated dismissal from emitting another change.
void ReleaseScreenModel::clearError() {
    if (!error_)
        return;
    error_ = nullptr;
    Q_EMIT changed();
}

} // namespace tarvo
