#pragma once

#include <filesystem>
#include <string>

namespace tarvo {

/// The user's temporary directory followed by a new random UUID text (and `suffix`), so that
/// concurrent runs never collide.
std::filesystem::path newTemporaryPath(const std::string& suffix = "");

} // namespace tarvo
