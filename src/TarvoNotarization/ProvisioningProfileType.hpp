#pragma once

#include <optional>
#include <string_view>

namespace tarvo {

/// The kind of distribution a provisioning profile is for.
enum class ProvisioningProfileType { development, developerID, enterprise, appStore, unknown };

/// The raw value: "development", "developerID", "enterprise", "appStore", "unknown".
std::string_view toString(ProvisioningProfileType type);
/// Nothing for any other text.
std::optional<ProvisioningProfileType> provisioningProfileTypeFromString(std::string_view text);
/// The kind's name in messages ("Developer ID", "Enterprise (In-House)", ...).
std::string_view displayName(ProvisioningProfileType type);

} // namespace tarvo
