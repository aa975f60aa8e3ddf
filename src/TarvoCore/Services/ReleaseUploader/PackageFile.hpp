#pragma once

#include "Platform/Url.hpp"

#include <cstdint>
#include <filesystem>

namespace tarvo {

/// The local path of a package's file URL; throws Error for a URL that names no local file.
std::filesystem::path packageFilePath(const Url& fileURL);

/// The package's size in bytes from the file system's metadata: the file is never read, so a
/// package of several gigabytes costs nothing here. Throws std::filesystem::filesystem_error
/// when the file cannot be examined.
std::int64_t packageFileSize(const std::filesystem::path& file);

} // namespace tarvo
