#pragma once

#include "Models/AppProtocol.hpp"

#include <string>
#include <type_traits>
#include <vector>

namespace tarvo {

/// The user's apps of one hosting kind. `AppType` is the kind's record.
template <class AppType> class AppRepository {
public:
    virtual ~AppRepository() = default;

    virtual std::vector<AppType> list() = 0;
    virtual AppType fetch(const std::string& bundleIdentifier) = 0;
    /// Returns the app as created.
    virtual AppType create(const AppType& app) = 0;
    /// Returns the app as stored.
    virtual AppType update(const AppType& app) = 0;
    virtual void remove(const AppType& app) = 0;
};

} // namespace tarvo
