#pragma once

#include "Platform/Uuid.hpp"

#include <cstdint>
#include <string>

namespace tarvo {

/// The identifier of a self-hosted release. The appcast stores none, so it is derived from the
/// item's build number and version text: the same release gets the same identifier in every
/// run, and a changed version text gives a new one.
struct AppcastReleaseID {
    /// The version-5 UUID of "<version>|<shortVersionString>" in the fixed namespace of
    /// appcast releases.
    static Uuid make(std::int64_t version, const std::string& shortVersionString);
};

} // namespace tarvo
