/*
 * Holds the state behind the release page: release_ takes the user's edits while originalRelease_
 * keeps the last stored state, and their difference decides whether a save is offered. Edits go
 * through edit(), and a save or delete first raises a confirmation flag and reaches its callback
 * only once confirmed. The callbacks answer through closures that hold a QPointer to the model, so
 * an answer that comes after the page has gone is dropped. State changes are announced by the one
 * signal changed(), which carries no detail, so a listener rereads what it shows.
 */
#include "TarvoApp/Release/ReleaseViewModel.hpp"

#include "TarvoCore/App/ObservableObject.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageProvider.hpp"

#include <QDateTime>
#include <QLocale>
#include <QPointer>

#include <chrono>
#include <iostream>

namespace tarvo {

namespace {

// Converts the stored instant to the machine's local time zone, so the same release can show
// another hour, or even another day, on another machine.
QString dateText(const Release::Date& date) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(milliseconds);
    const QLocale locale;
    // The C locale's short date spells the month out; a numeric date reads the same everywhere.
    if (locale.language() == QLocale::C)
        return local.toString("yyyy-MM-dd HH:mm");
    return locale.toString(local.date(), QLocale::ShortFormat) + " " +
           locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace

// Members are initialized in the order the class declares them: release_ copies the parameter
// before originalRelease_ moves from it. Declaring originalRelease_ first would leave release_
// with a moved-from value.
ReleaseViewModel::ReleaseViewModel(Release release, std::vector<Release> releases, Url appcastURL,
                                   OnSave onSave, OnDelete onDelete, Clock& clock)
    : release_(release), originalRelease_(std::move(release)), releases_(std::move(releases)),
      appcastURL_(std::move(appcastURL)), onSave_(std::move(onSave)), onDelete_(std::move(onDelete)),
      clock_(clock) {}

// Relies on the sort putting the highest bundle version first, so the next lower one follows its
// neighbour: with 30, 20 and 10, release 20 gets 10 and release 10 gets none. The release is found
// by id, so edits to its other fields don't matter.
std::optional<Release> ReleaseViewModel::previousRelease() const {
    const std::vector<Release> sorted = sortedByBundleVersion(releases_);
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (sorted[i].id == release_.id)
            return i + 1 < sorted.size() ? std::optional<Release>(sorted[i + 1]) : std::nullopt;
    return std::nullopt;
}

std::vector<ReleaseViewModel::Row> ReleaseViewModel::optionalRows() const {
    std::vector<Row> rows;
    if (release_.channel)
        rows.push_back({"Channel", QString::fromStdString(*release_.channel)});
    if (release_.createdAt)
        rows.push_back({"Created", dateText(*release_.createdAt)});
    if (release_.updatedAt)
        rows.push_back({"Updated", dateText(*release_.updatedAt)});
    return rows;
}

QString ReleaseViewModel::saveToolTip() const {
    return "Publishes to your live appcast at " + QString::fromStdString(appcastURL_.text());
}

QString ReleaseViewModel::saveConfirmationMessage() const {
    return "This updates your live appcast at " + QString::fromStdString(appcastURL_.text()) +
           " that your users' updaters read.";
}

// The change runs on a copy, which is compared as a whole with the current state. Setting a value
// the release already has, such as publishing a published one, emits nothing, so a view that
// writes values back while handling changed() starts no loop.
void ReleaseViewModel::edit(const std::function<void(Release&)>& change) {
    Release edited = release_;
    change(edited);
    if (edited == release_)
        return;
    release_ = std::move(edited);
    Q_EMIT changed();
}

void ReleaseViewModel::setPublished(bool on) {
    edit([on](Release& release) { release.isPublished = on; });
}
void ReleaseViewModel::setReleaseNotes(const std::string& notes) {
    edit([&notes](Release& release) { release.releaseNotes = notes; });
}
void ReleaseViewModel::setBeta(bool on) {
    edit([on](Release& release) { release.setBeta(on); });
}
void ReleaseViewModel::setPhasedRollout(bool on) {
    edit([on](Release& release) { release.isPhasedRollout = on; });
}
void ReleaseViewModel::setCritical(bool on) {
    edit([on](Release& release) { release.isCritical = on; });
}

void ReleaseViewModel::requestSave() {
    if (!canSave())
        return;
    saveConfirmation_ = true;
    Q_EMIT changed();
}

// The flag falls before save() starts, so listeners see the confirmation closed before the button
// turns to loading.
void ReleaseViewModel::confirmSave() {
    saveConfirmation_ = false;
    Q_EMIT changed();
    save();
}

void ReleaseViewModel::cancelSave() {
    saveConfirmation_ = false;
    Q_EMIT changed();
}

void ReleaseViewModel::save() {
    // Turns away a second save while one is loading and during the second in which the button
    // shows done.
    if (buttonState_ != HeaderButton::State::idle)
        return;
    // Set before onSave_ is called: a reply that came before the call returned would otherwise
    // have its final state overwritten by loading.
    buttonState_ = HeaderButton::State::loading;
    Q_EMIT changed();
    // The save goes on when the page goes; only its outcome is no longer shown.
    QPointer<ReleaseViewModel> self(this);
    auto reply = [self](Outcome<Release> outcome) {
        if (!self)
            return;
        self->setWaitingForLock(false);
        // A reply without a value counts as a failure too. The edits stay in release_, so the
        // button is idle again and the user can retry without retyping.
        if (outcome.error || !outcome.value) {
            self->buttonState_ = HeaderButton::State::idle;
            self->fail(outcome.error);
            return;
        }
        // Both copies take the release that came back, including whatever the save itself changed
        // in it, so isChanged() turns false.
        self->release_ = *outcome.value;
        self->originalRelease_ = *outcome.value;
        self->buttonState_ = HeaderButton::State::done;
        Q_EMIT self->changed();
        self->clock_.after(std::chrono::seconds(1), self, [self] {
            self->buttonState_ = HeaderButton::State::idle;
            Q_EMIT self->changed();
        });
    };
    onSave_(originalRelease_, release_, std::move(reply), lockWait());
}

void ReleaseViewModel::requestDelete() {
    deleteConfirmation_ = true;
    Q_EMIT changed();
}

// Success only ends the wait notice here; the model keeps its release, and what follows a deletion
// is up to onDelete_.
void ReleaseViewModel::confirmDelete() {
    deleteConfirmation_ = false;
    Q_EMIT changed();
    QPointer<ReleaseViewModel> self(this);
    auto done = [self](std::exception_ptr error) {
        if (!self)
            return;
        self->setWaitingForLock(false);
        if (error)
            self->fail(error);
    };
    onDelete_(release_, std::move(done), lockWait());
}

void ReleaseViewModel::cancelDelete() {
    deleteConfirmation_ = false;
    Q_EMIT changed();
}

// The message is printed before the pointer is moved into error_, where it stays until
// clearError().
void ReleaseViewModel::fail(std::exception_ptr error) {
    std::cout << errorMessage(error) << std::endl;
    error_ = std::move(error);
    Q_EMIT changed();
}

MainViewDelegate::LockWait ReleaseViewModel::lockWait() {
    return [self = QPointer<ReleaseViewModel>(this)](bool waiting) {
        if (self)
            self->setWaitingForLock(waiting);
    };
}

// Outcomes call this with false even when there was no wait; the comparison keeps that from
// emitting a needless changed().
void ReleaseViewModel::setWaitingForLock(bool waiting) {
    if (waitingForLock_ == waiting)
        return;
    waitingForLock_ = waiting;
    Q_EMIT changed();
}

QString ReleaseViewModel::lockWaitText() const {
    if (!waitingForLock_)
        return {};
    return QString(AppcastStorageProvider::lockWaitText) + "...";
}

void ReleaseViewModel::clearError() {
    if (!error_)
        return;
    error_ = nullptr;
    Q_EMIT changed();
}

} // namespace tarvo
