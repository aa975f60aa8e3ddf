#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

/// A file size for people: decimal units (1 KB = 1000 bytes), whole kilobytes, megabytes to
/// one decimal and larger units to two, trailing zero decimals dropped ("532 bytes", "48 KB",
/// "12.3 MB", "1.05 GB").
std::string fileSizeText(std::int64_t bytes);

} // namespace tarvo
