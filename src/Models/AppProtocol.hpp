#pragma once

#include "Models/Release.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// The read-only view that code working for either kind of app uses. `App` implements it for
/// a self-hosted or a service-hosted app.
class AppProtocol {
public:
    virtual ~AppProtocol() = default;

    virtual const Uuid& id() const = 0;
    virtual const std::string& name() const = 0;
    virtual const std::string& bundleIdentifier() const = 0;
    virtual const std::optional<std::string>& edDSAPublicKey() const = 0;
    virtual Url appcastURL() const = 0;
    virtual const std::optional<Url>& iconURL() const = 0;
    virtual const std::vector<Release>& releases() const = 0;
    /// Absent when no link can be formed.
    virtual std::optional<Url> downloadURL() const = 0;

protected:
    AppProtocol() = default;
    AppProtocol(const AppProtocol&) = default;
    AppProtocol& operator=(const AppProtocol&) = default;
};

} // namespace tarvo
