#pragma once

// How commands turn the paths typed on the command line into files.

#include "Platform/Process.hpp"
#include "Platform/Url.hpp"

#include <filesystem>
#include <string>

namespace tarvo {

/// A leading "~" (the user's home) or "~name" (that user's home) replaced by the folder; any
/// other path unchanged.
std::string expandTilde(const std::string& path, const Environment& environment);

/// The path made absolute against the working directory, taken literally.
std::filesystem::path absolutePath(const std::string& path);

/// A file URL for the path, relative paths taken from the working directory; a trailing "/"
/// marks a folder.
Url absoluteFileURL(const std::string& path);

/// The last component's extension after its final ".", in ASCII lower case; empty when there is
/// none ("App.DMG" gives "dmg", "App.tar.gz" gives "gz", "App" and "App." give "").
std::string lowercasedExtension(const std::filesystem::path& path);

} // namespace tarvo
