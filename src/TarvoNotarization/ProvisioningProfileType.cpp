/*
 * Maps each profile type to a raw text, meant for reading back, and to a display text for
 * messages. Both directions use one table: by index from type to text, by search from raw text to
 * type.
 */
#include "TarvoNotarization/ProvisioningProfileType.hpp"

#include <array>
#include <utility>

namespace tarvo {

namespace {

struct TypeNames {
    ProvisioningProfileType type;
    std::string_view raw;
    std::string_view display;
};

// Entries must stand in the enum's declaration order, because namesOf uses the enum value as the
// index: enterprise is 2 and must be the third entry.
constexpr std::array<TypeNames, 5> names{{
    {ProvisioningProfileType::development, "development", "Development"},
    {ProvisioningProfileType::developerID, "developerID", "Developer ID"},
    {ProvisioningProfileType::enterprise, "enterprise", "Enterprise (In-House)"},
    {ProvisioningProfileType::appStore, "appStore", "App Store"},
    {ProvisioningProfileType::unknown, "unknown", "unrecognized"},
}};

const TypeNames& namesOf(ProvisioningProfileType type) { return names[static_cast<std::size_t>(type)]; }

} // namespace

std::string_view toString(ProvisioningProfileType type) { return namesOf(type).raw; }

std::optional<ProvisioningProfileType> provisioningProfileTypeFromString(std::string_view text) {
    // Matches the raw text exactly, including case, so "Developer ID" finds nothing. The text
    // "unknown" does match and returns the type unknown, not an empty optional.
    for (const auto& entry : names)
        if (entry.raw == text)
            return entry.type;
    return std::nullopt;
}

std::string_view displayName(ProvisioningProfileType type) { return namesOf(type).display; }

} // namespace tarvo
