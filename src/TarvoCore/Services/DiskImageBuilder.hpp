#pragma once

#include "TarvoDMG/DMGConfiguration.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace tarvo {

/// What preparing a release needs of the disk-image module, behind one interface so that the
/// preparation's roads can be followed without building real images. Each operation passes the
/// module's own errors (DMGCreationError, the file system's) on unchanged.
class DiskImageBuilder {
public:
    virtual ~DiskImageBuilder() = default;

    /// A custom picture checked against the window's point size: the picture itself, or a copy
    /// declared at a resolution that fits, which the caller owns and removes.
    virtual std::filesystem::path normalizeBackground(const std::filesystem::path& picture, SizeF window) = 0;
    /// The generated default picture, with the app's name and, when asked, the watermark; the
    /// caller owns the file and removes it.
    virtual std::filesystem::path generateBackground(SizeF window, const std::string& appName,
                                                     bool watermark) = 0;
    /// Builds the drag-to-install image of the app in the temporary directory, named after the
    /// app bundle with ".dmg" for its extension (a file already there is replaced).
    virtual std::filesystem::path createDiskImage(const std::filesystem::path& app,
                                                  const DMGConfiguration& configuration) = 0;
};

/// The disk-image module's own creator, background generator and normalizer.
std::shared_ptr<DiskImageBuilder> standardDiskImageBuilder();

} // namespace tarvo
