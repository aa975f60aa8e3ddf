#pragma once

#include "Models/Release.hpp"
#include "Platform/Error.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// What a removal left behind.
struct ReleaseRemoval {
    /// The release's package, kept because its address does not lie in the release's storage.
    std::optional<Url> packageLeftInPlace;
};

/// The release is gone from its destination, but its package could not be deleted and is
/// still stored: the text says both.
class PackageNotDeletedError : public Error {
public:
    PackageNotDeletedError(const std::string& key, const std::string& reason)
        : Error("The release was deleted, but its package " + key +
                " could not be deleted and is still stored: " + reason),
          key_(key) {}

    /// The package's full key in the storage.
    const std::string& key() const { return key_; }

private:
    std::string key_;
};

/// The releases of one app at its destination: the service, or a self-hosted app's appcast.
class ReleaseRepository {
public:
    virtual ~ReleaseRepository() = default;

    /// The app's releases in the destination's order.
    virtual std::vector<Release> list() = 0;
    /// Stores the release's editable values; returns the release as stored afterwards.
    virtual Release update(const Release& release) = 0;
    /// Removes the release and, where the destination holds it, its package.
    virtual ReleaseRemoval remove(const Release& release) = 0;
};

} // namespace tarvo
