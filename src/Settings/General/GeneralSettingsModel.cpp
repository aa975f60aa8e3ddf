/*
 * Holds the page's edits apart from the stored app and merges them only when saving. A save copies
 * the app, writes the two texts into the copy and passes it to the host; the stored app is
 * replaced only by what the reply brings back. The button state runs from idle through loading to
 * done and back, and doubles as the lock against a second save. Deletion goes through a
 * confirmation flag, and failures of either action end up in one error slot.
 */
#include "Settings/General/GeneralSettingsModel.hpp"

#include "BuildConfig.hpp"
#include "Platform/Error.hpp"
#include "Platform/Unicode.hpp"

namespace tarvo {

namespace {

using namespace std::chrono_literals;

/// Empty text is no address; anything else must be a web address that a browser can open.
bool isWebAddress(const Url& url) {
    const auto scheme = url.scheme();
    const auto host = url.host();
    return (scheme == "http" || scheme == "https") && host && !host->empty();
}

/// The member of the two this page edits that the save cleared but the service kept.
std::optional<ServerAppMember> keptMember(const App& sent, const App& stored) {
    const ServerApp* before = sent.server();
    const ServerApp* after = stored.server();
    if (!before || !after)
        return std::nullopt;
    // The custom domain is tested first, so it is the one reported when the service kept both.
    for (ServerAppMember member : {ServerAppMember::customDomain, ServerAppMember::fullReleaseNotesURL})
        if (keptDespiteClearing(member, *before, *after))
            return member;
    return std::nullopt;
}

} // namespace

std::string GeneralSettingsModel::unclearedMessage(ServerAppMember member) {
    const char* name = member == ServerAppMember::customDomain ? "custom domain" : "full release notes URL";
    return std::string("The ") + name + " could not be cleared.";
}

GeneralSettingsModel::GeneralSettingsModel(App app, OnSave onSave, OnDelete onDelete, Clock& clock,
                                           Url serverURL)
    : app_(std::move(app)), onSave_(std::move(onSave)), onDelete_(std::move(onDelete)), clock_(clock) {
    if (auto host = serverURL.percentEncodedHost(); host && !host->empty())
        expectedCNAME_ = *host;
    if (const ServerApp* server = app_.server()) {
        customDomain_ = server->customDomain.value_or("");
        fullReleaseNotes_ = server->fullReleaseNotesURL ? server->fullReleaseNotesURL->text() : "";
    }
}

std::optional<std::string> GeneralSettingsModel::downloadLink() const {
    if (auto url = app_.downloadURL())
        return url->text();
    return std::nullopt;
}

void GeneralSettingsModel::save() {
    // Covers both the running save and the second in which the button shows done, whichever way
    // the save was triggered.
    if (buttonState_ != HeaderButton::State::idle)
        return;
    App edited = app_;
    if (ServerApp* server = edited.server()) {
        std::optional<Url> releaseNotes;
        // Empty text skips the check and leaves the address absent, which is how the user clears
        // it.
        if (!fullReleaseNotes_.empty()) {
            releaseNotes = Url::parse(fullReleaseNotes_);
            if (!releaseNotes || !isWebAddress(*releaseNotes)) {
                // Leaves before the button state changes, so the text can be corrected and saved
                // again at once.
                error_ = std::make_exception_ptr(Error(invalidReleaseNotesURLMessage));
                notify();
                return;
            }
        }
        // A cleared domain is sent as an empty string, whereas a cleared release notes address is
        // sent as no value.
        server->customDomain = trimmingWhitespaceAndNewlines(customDomain_);
        server->fullReleaseNotesURL = releaseNotes;
    }
    // Set before the host is called, so a reply that arrives during the call is not overwritten by
    // loading.
    buttonState_ = HeaderButton::State::loading;
    notify();
    // The weak pointer expires with the model. Locking it keeps only the small pointer holder
    // alive, not the model itself, so replies must come on the thread that destroys the model.
    std::weak_ptr<GeneralSettingsModel*> alive = self_;
    onSave_(edited, [alive, edited](std::optional<App> stored, std::exception_ptr error) {
        auto self = alive.lock();
        if (!self)
            return;
        GeneralSettingsModel& model = **self;
        // A reply with neither an app nor an error counts as a failure and gets a general message.
        // The stored app and the typed texts stay as they were.
        if (error || !stored) {
            model.error_ = error ? error : std::make_exception_ptr(Error("The app could not be saved."));
            model.buttonState_ = HeaderButton::State::idle;
            model.notify();
            return;
        }
        model.app_ = std::move(*stored);
        // Compares what was sent with what came back, because a save can succeed and still leave a
        // cleared member in place.
        if (auto kept = keptMember(edited, model.app_)) {
            // The rest was saved; the page shows what the service holds and that it kept this.
            model.error_ = std::make_exception_ptr(Error(unclearedMessage(*kept)));
            model.buttonState_ = HeaderButton::State::idle;
            model.notify();
            return;
        }
        model.buttonState_ = HeaderButton::State::done;
        model.notify();
        model.clock_.after(1s, &model.timers_, [&model] {
            model.buttonState_ = HeaderButton::State::idle;
            model.notify();
        });
    });
}

std::string GeneralSettingsModel::deleteDescription() const {
    if (!isServerApp())
        return "Remove this app from your list. Your storage and releases will not be affected.";
    return std::string("Permanently delete this app and all its related data from ") + build::serviceDomain +
           ". This cannot be undone.";
}

std::string GeneralSettingsModel::deleteConfirmationMessage() const {
    if (!isServerApp())
        return "This will remove the app from your list. Your storage and releases will not be affected.";
    return std::string("This permanently deletes the app and all its related data from ") +
           build::serviceDomain + ". This cannot be undone.";
}

void GeneralSettingsModel::requestDelete() {
    deleteConfirmation_ = true;
    notify();
}

void GeneralSettingsModel::cancelDelete() {
    deleteConfirmation_ = false;
    notify();
}

void GeneralSettingsModel::confirmDelete() {
    // Lowered before the notification, so a listener that redraws does not open the confirmation
    // again.
    deleteConfirmation_ = false;
    notify();
    if (!onDelete_)
        return;
    std::weak_ptr<GeneralSettingsModel*> alive = self_;
    onDelete_(app_, [alive](std::exception_ptr error) {
        auto self = alive.lock();
        // Success changes nothing here; only a failure has something to show.
        if (!self || !error)
            return;
        (*self)->error_ = error;
        (*self)->notify();
    });
}

void GeneralSettingsModel::clearError() {
    error_ = nullptr;
    notify();
}

} // namespace tarvo
