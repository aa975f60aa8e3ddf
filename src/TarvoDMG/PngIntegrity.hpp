#pragma once
// A check of a PNG file's structure and compressed data before a picture reader decodes it: the
// system's PNG library reports damage on standard error in its own words, and this way the user
// is told in the program's instead.

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::PngIntegrity {

/// What is wrong with the PNG `bytes` ("its picture data is damaged or cut short", ...), or
/// nothing when every chunk is whole, its checksum right, and the picture data inflates to the
/// size its header gives. Not a PNG at all: nothing (another reader's matter). Linear time;
/// memory bounded by a fixed buffer.
std::optional<std::string> damage(std::string_view bytes);

} // namespace tarvo::PngIntegrity
