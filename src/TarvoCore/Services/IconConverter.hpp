#pragma once

#include "Platform/Error.hpp"

#include <filesystem>

namespace tarvo {

/// Renders an app icon (any image format Qt reads, .icns included) into a square PNG file.
struct IconConverter {
    class Error : public tarvo::Error {
    public:
        enum class Kind { loadFailed, encodeFailed };
        explicit Error(Kind kind);
        Kind kind() const { return kind_; }
        friend bool operator==(const Error& a, const Error& b) { return a.kind_ == b.kind_; }

    private:
        Kind kind_;
    };

    /// Draws the image scaled to fill a `size` × `size` pixel RGBA bitmap (one pixel per point)
    /// and writes it as "icon-<UUID>.png" in the temporary directory; the caller owns the file.
    /// Throws Error (the image cannot be read, the size makes no bitmap, encoding fails) or the
    /// file system's error; nothing is written unless encoding succeeded.
    static std::filesystem::path writePNG(const std::filesystem::path& image, double size);
};

} // namespace tarvo
