#pragma once

// Fresh names for the pipeline's temporary items. Private to this module until the
// platform layer's UUIDs are available.

#include <filesystem>
#include <string>

namespace tarvo {

/// A random (version 4) UUID in its upper-case canonical text.
std::string newUuidText();

/// The user's temporary directory followed by a new UUID text.
std::filesystem::path newTemporaryPath(const std::string& suffix = "");

} // namespace tarvo
