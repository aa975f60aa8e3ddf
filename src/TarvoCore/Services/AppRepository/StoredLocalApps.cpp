/*
 * Reads and replaces entries of one stored list: fetch() and update() both start from list(), and
 * nothing is cached between calls.
 */
#include "TarvoCore/Services/AppRepository/StoredLocalApps.hpp"

#include <algorithm>

namespace tarvo {

std::vector<LocalApp> StoredLocalApps::list() const {
    return storage_.get<std::vector<LocalApp>>(storageKey).value_or(std::vector<LocalApp>{});
}

std::optional<LocalApp> StoredLocalApps::fetch(const std::string& bundleIdentifier) const {
    // The loop keeps the temporary list alive, so moving the match out alters only this copy.
    for (LocalApp& app : list())
        if (app.bundleIdentifier == bundleIdentifier)
            return std::move(app);
    return std::nullopt;
}

bool StoredLocalApps::update(const LocalApp& app) {
    std::vector<LocalApp> apps = list();
    auto found =
        std::find_if(apps.begin(), apps.end(), [&](const LocalApp& stored) { return stored.id == app.id; });
    // Returning before set() leaves the store untouched.
    if (found == apps.end())
        return false;
    *found = app;
    storage_.set(apps, storageKey);
    return true;
}

} // namespace tarvo
