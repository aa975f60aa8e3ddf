#pragma once

#include "Models/ChannelError.hpp"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tarvo::channel {

/// Longest channel name, in user-perceived characters.
inline constexpr std::size_t maxLength = 50;

/// Names that no release may be given.
const std::set<std::string>& reservedNames();

/// The channel to use for what the user typed, or nothing for the default channel (empty, or
/// "stable"). Throws ChannelError.
std::optional<std::string> normalize(std::string_view text);

/// Checks a name exactly as given: no trimming, no shortcut for "stable". Throws ChannelError.
void validate(std::string_view name);

} // namespace tarvo::channel
