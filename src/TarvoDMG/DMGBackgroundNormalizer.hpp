#pragma once

#include "TarvoDMG/NormalizedBackground.hpp"

#include <filesystem>

namespace tarvo {

/// Checks a custom background against the window's point size and, when its declared
/// resolution does not already give that size, writes a copy that does. Never crops or scales.
class DMGBackgroundNormalizer {
public:
    /// Fails with DMGCreationError: invalidBackgroundImage, backgroundAspectMismatch,
    /// backgroundTooSmall or backgroundNormalizationFailed. The user's file is never changed. A
    /// derived copy keeps the user's encoded pixels where the format declares its resolution in a
    /// header (PNG, JPEG); it is handed out of the temporary folder, so the caller removes it.
    static NormalizedBackground normalize(const std::filesystem::path& picture, SizeF window);
    /// The same checks; a derived copy is removed at once, so its path names no file.
    static NormalizedBackground validate(const std::filesystem::path& picture, SizeF window);
};

} // namespace tarvo
