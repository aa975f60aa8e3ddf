#pragma once

#include <string_view>

namespace tarvo::TarvoSettingsKeys {

/// Whether the application's own updates may come from the "beta" channel (a boolean item of
/// the application's standard preferences; absent means no).
inline constexpr std::string_view betaChannelEnabled = "tarvo.settings.betaChannelEnabled";

} // namespace tarvo::TarvoSettingsKeys
