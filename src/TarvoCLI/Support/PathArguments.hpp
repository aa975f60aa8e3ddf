#pragma once

// Paths typed on the command line.

#include "Platform/Process.hpp"
#include "Platform/Url.hpp"

#include <string>

namespace tarvo {

/// A leading "~" (the user's home) or "~name" (that user's home) replaced by the folder.
std::string expandTilde(const std::string& path, const Environment& environment);

/// A file URL for the path, relative paths taken from the working directory.
Url absoluteFileURL(const std::string& path);

} // namespace tarvo
