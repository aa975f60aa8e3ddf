#pragma once

#include "Platform/Json.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

/// The access level of an API key.
enum class APIKeyScope { release, full };

namespace apiKeyScope {
inline constexpr std::array<APIKeyScope, 2> allCases{APIKeyScope::release, APIKeyScope::full};
/// "full" when one of the scope strings is exactly "full", else "release" (also for none).
APIKeyScope effective(const std::vector<std::string>& scopes);
/// Exact raw values only: the display text "Release" gives nothing.
std::optional<APIKeyScope> fromRawValue(std::string_view text);
} // namespace apiKeyScope

std::string_view rawValue(APIKeyScope scope);
std::string_view displayName(APIKeyScope scope);
std::string_view summary(APIKeyScope scope);

void to_json(Json& out, APIKeyScope scope);
void from_json(const Json& in, APIKeyScope& scope);

} // namespace tarvo
