#pragma once

#include "TarvoDMG/DMGConfiguration.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo {

/// A custom background ready for the window: the user's own file, or a copy declared at the
/// resolution that gives the window's point size.
struct NormalizedBackground {
    enum class Kind {
        derived, // a new file in the temporary folder, handed out: the caller removes it
        original // the user's file, unchanged
    };
    Kind kind = Kind::original;
    std::filesystem::path url;
    SizeF pixelSize;

    /// A warning when the picture has fewer than twice the window's pixels across.
    std::optional<std::string> retinaWarning(SizeF window) const;

    friend bool operator==(const NormalizedBackground&, const NormalizedBackground&) = default;
};

} // namespace tarvo
