/*
 * Finds the content type for a file extension by lowering its ASCII letters and searching a small
 * fixed table.
 */
#include "TarvoAPI/MimeType.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tarvo {

std::string mimeTypeForExtension(std::string_view extension) {
    // The size must equal the number of rows. A larger one would add rows with empty names, and an
    // empty extension would match those.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {"icns", "image/x-icns"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"heic", "image/heic"},
        {"webp", "image/webp"},
        {"svg", "image/svg+xml"},
        {"dmg", "application/x-apple-diskimage"},
        {"zip", "application/zip"},
        {"gz", "application/gzip"},
        {"tar", "application/x-tar"},
    }};
    std::string lower(extension);
    // Adding 32 turns 'A' (65) into 'a' (97), whatever the locale, so "DMG" finds "dmg". Other
    // bytes stay as they are.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    for (const auto& [name, type] : types)
        if (name == lower)
            return std::string(type);
    return "application/octet-stream";
}

} // namespace tarvo
