#pragma once

#include "Platform/Url.hpp"

#include <filesystem>
#include <functional>

namespace tarvo {

/// Draws the app icon at `iconURL` into a square PNG file of `size` pixels in the temporary
/// directory and returns the file's path; throws when the image cannot be read, drawn or
/// written. The uploaders and repositories take it as a parameter so that image handling stays
/// out of them.
using IconPNGWriter = std::function<std::filesystem::path(const Url& iconURL, int size)>;

/// The writer over IconConverter: the icon file at a file URL drawn into "icon-<UUID>.png" in the
/// temporary directory. Throws IconConverter::Error (loadFailed also for a URL that names no
/// local file) or the file system's error.
IconPNGWriter standardIconPNGWriter();

} // namespace tarvo
