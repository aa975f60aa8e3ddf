#pragma once

#include "Platform/Json.hpp"

#include <optional>
#include <string_view>

namespace tarvo {

/// The two hosting kinds of an app, with the texts the command line's hosting choice uses.
enum class AppType { tarvo, s3 };

std::string_view toString(AppType type);
/// Exact, case-sensitive: "S3" is no hosting kind.
std::optional<AppType> appTypeFromString(std::string_view text);

void to_json(Json& out, AppType type);
void from_json(const Json& in, AppType& type);

} // namespace tarvo
