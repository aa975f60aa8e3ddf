/*
 * Holds the page's state in a flag and a few optionals, and reports changes through notify(). A
 * new key goes from keyCreated into pendingReveal_, moves to revealedKey_ when the creation sheet
 * closes, and is dropped when the token sheet closes. A deletion is first stored in keyToDelete_
 * and sent only on confirmation. Fetching and deleting go through the runner given at
 * construction, while the key list and loading state are read directly.
 */
#include "Settings/APIKeys/APIKeysPageModel.hpp"

#include <algorithm>

namespace tarvo {

APIKeysPageModel::APIKeysPageModel(APIKeysControllerProtocol& controller, BlockingRunner run)
    : controller_(controller), run_(std::move(run)) {}

APIKeysPageModel::KeyArea APIKeysPageModel::keyArea() const {
    if (controller_.requiresAuthentication())
        return KeyArea::signedOut;
    // Tested before isLoading() so that a reload leaves the existing rows on screen instead of
    // swapping them for the loading area.
    if (!controller_.keys().empty())
        return KeyArea::table;
    if (controller_.isLoading())
        return KeyArea::loading;
    return KeyArea::empty;
}

void APIKeysPageModel::fetch() {
    // The task captures the controller and not the model, so it touches no model member if the
    // model is gone when it runs.
    run_([&controller = controller_] { controller.fetch(); }, [] {});
}

void APIKeysPageModel::newKey() {
    isCreating_ = true;
    notify();
}

void APIKeysPageModel::keyCreated(CreatedAPIKey created) {
    pendingReveal_ = std::move(created);
    // With the sheet already closed, no further close will trigger the hand-off, so it is run
    // here.
    if (!isCreating_)
        creationSheetClosed();
}

void APIKeysPageModel::creationSheetClosed() {
    isCreating_ = false;
    if (pendingReveal_) {
        revealedKey_ = std::move(pendingReveal_);
        // Moving from an optional leaves it engaged, so without the reset a later close would
        // reveal a moved-from key.
        pendingReveal_.reset();
    }
    notify();
}

void APIKeysPageModel::tokenSheetClosed() {
    revealedKey_.reset();
    notify();
}

std::optional<APIKey> APIKeysPageModel::menuKey(const std::vector<Uuid>& rows) const {
    if (rows.empty())
        return std::nullopt;
    const auto& keys = controller_.keys();
    auto found =
        std::find_if(keys.begin(), keys.end(), [&](const APIKey& key) { return key.id == rows.front(); });
    if (found == keys.end())
        return std::nullopt;
    return *found;
}

void APIKeysPageModel::requestDelete(const APIKey& key) {
    keyToDelete_ = key;
    notify();
}

std::optional<APIKeysPageModel::DeleteConfirmation> APIKeysPageModel::confirmation() const {
    if (!keyToDelete_)
        return std::nullopt;
    return DeleteConfirmation{"Delete API Key?", "Delete " + keyToDelete_->name,
                              "CI or scripts using " + keyToDelete_->name +
                                  " will stop working immediately."};
}

void APIKeysPageModel::confirmDelete() {
    if (!keyToDelete_)
        return;
    // Taken out before notify() so that listeners already see no pending deletion; a second call
    // then returns at the top.
    APIKey key = std::move(*keyToDelete_);
    keyToDelete_.reset();
    notify();
    run_([&controller = controller_, key] { controller.deleteKey(key); }, [] {});
}

void APIKeysPageModel::cancelDelete() {
    keyToDelete_.reset();
    notify();
}

std::string APIKeysPageModel::lastUsedText(const APIKey& key, std::chrono::system_clock::time_point now) {
    return key.lastUsedAt ? relativeDateText(*key.lastUsedAt, now) : "Never";
}

namespace {

std::string count(long long amount, const char* unit) {
    return std::to_string(amount) + " " + unit + (amount == 1 ? "" : "s");
}

} // namespace

std::string relativeDateText(std::chrono::system_clock::time_point date,
                             std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const bool past = date <= now;
    const long long seconds = duration_cast<std::chrono::seconds>(past ? now - date : date - now).count();
    // Months count as 30 days and years as 365, and divisions round down. In the past, 45 days is
    // "last month", 75 days is 75 / 30 = "2 months ago", and 364 days is still "12 months ago".
    const long long minute = 60, hour = 3600, day = 86400, week = 7 * day, month = 30 * day, year = 365 * day;
    auto phrase = [past](const std::string& amount) { return past ? amount + " ago" : "in " + amount; };
    auto named = [past](const char* last, const char* next) { return std::string(past ? last : next); };
    if (seconds < minute)
        return "now";
    if (seconds < hour)
        return phrase(count(seconds / minute, "minute"));
    if (seconds < day)
        return phrase(count(seconds / hour, "hour"));
    if (seconds < 2 * day)
        return named("yesterday", "tomorrow");
    if (seconds < week)
        return phrase(count(seconds / day, "day"));
    if (seconds < 2 * week)
        return named("last week", "next week");
    if (seconds < month)
        return phrase(count(seconds / week, "week"));
    if (seconds < 2 * month)
        return named("last month", "next month");
    if (seconds < year)
        return phrase(count(seconds / month, "month"));
    if (seconds < 2 * year)
        return named("last year", "next year");
    return phrase(count(seconds / year, "year"));
}

} // namespace tarvo
