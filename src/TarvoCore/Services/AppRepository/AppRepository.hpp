#pragma once

#include "Models/AppProtocol.hpp"
#include "Platform/Json.hpp"
#include "TarvoCore/Services/AppRepository/AppRepositoryError.hpp"

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tarvo {

/// The user's apps of one hosting kind. `AppType` is the kind's record.
template <class AppType> class AppRepository {
public:
    virtual ~AppRepository() = default;

    virtual std::vector<AppType> list() = 0;
    /// The apps as list() gives them; for an app listed without all it holds (an access key
    /// that cannot be read, say), what the user should hear of it is added to `notices`. This
    /// default has nothing to add.
    virtual std::vector<AppType> listWithNotices(std::vector<std::string>& notices) {
        (void)notices;
        return list();
    }
    /// The apps entry by entry: those that could not be read apart, for a listing to show the
    /// others and tell of these. By default all are read.
    virtual json::PartialList<AppType> listEntries() { return {list(), {}}; }
    virtual AppType fetch(const std::string& bundleIdentifier) = 0;
    /// Returns the app as created.
    virtual AppType create(const AppType& app) = 0;
    /// Returns the app as stored.
    virtual AppType update(const AppType& app) = 0;
    virtual void remove(const AppType& app) = 0;
    /// What the user should hear of stored apps that could not be read (and are kept as they
    /// are); nothing when every one could. This default keeps nothing of its own.
    virtual std::optional<std::string> unreadableNotice() const { return std::nullopt; }
    /// Lets `edit` change the stored app with this id and stores it; returns it as stored, or
    /// fails with AppRepositoryError::appNotFound. This default reads and writes in two steps;
    /// a store that several programs share does both as one.
    virtual AppType change(const Uuid& id, const std::function<void(AppType&)>& edit) {
        for (AppType& app : list())
            if (app.id == id) {
                edit(app);
                return update(app);
            }
        throw AppRepositoryError::appNotFound(id);
    }
};

} // namespace tarvo
