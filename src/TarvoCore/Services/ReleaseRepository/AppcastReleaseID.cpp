#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseID.hpp"

#include "TarvoCore/Services/ReleaseRepository/DeterministicUUID.hpp"

namespace tarvo {

namespace {

// Part of the identifier format: another namespace gives other identifiers for the releases
// that users already picked.
const Uuid& appcastNamespace() {
    static const Uuid value = *Uuid::parse("6D1A9F1C-3B7E-5A2D-9C4F-8E0A1B2C3D4E");
    return value;
}

} // namespace

Uuid AppcastReleaseID::make(std::int64_t version, const std::string& shortVersionString) {
    return DeterministicUUID::v5(appcastNamespace(), std::to_string(version) + "|" + shortVersionString);
}

} // namespace tarvo
