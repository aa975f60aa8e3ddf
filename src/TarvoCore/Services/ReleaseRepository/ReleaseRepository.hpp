#pragma once

#include "Models/Release.hpp"

#include <optional>
#include <vector>

namespace tarvo {

/// What a removal left behind.
struct ReleaseRemoval {
    /// The release's package, kept because its address does not lie in the release's storage.
    std::optional<Url> packageLeftInPlace;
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
