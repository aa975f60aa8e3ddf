#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

/// The Finder window of a release's disk image, in points, with its background picture.
struct DiskImageLayout {
    std::int64_t windowWidth = 600;
    std::int64_t windowHeight = 400;
    std::int64_t windowX = 200;
    std::int64_t windowY = 120;
    std::int64_t iconSize = 100;
    std::int64_t textSize = 12;
    std::int64_t appIconX = 150;
    std::int64_t appIconY = 174;
    std::int64_t applicationsLinkX = 450;
    std::int64_t applicationsLinkY = 174;
    std::filesystem::path backgroundImage;

    bool operator==(const DiskImageLayout&) const = default;
};

/// What preparing a release needs of the disk-image module. Each operation passes the module's
/// own errors on unchanged.
class DiskImageBuilder {
public:
    virtual ~DiskImageBuilder() = default;

    /// A custom picture checked against the window's point size: the picture itself, or a copy
    /// declared at a resolution that fits.
    virtual std::filesystem::path normalizeBackground(const std::filesystem::path& picture, double width,
                                                      double height) = 0;
    /// The generated default picture, with the app's name and, when asked, the watermark.
    virtual std::filesystem::path generateBackground(double width, double height, const std::string& appName,
                                                     bool watermark) = 0;
    /// Builds the drag-to-install image of the app in the temporary directory, named after the
    /// app bundle with ".dmg" for its extension (a file already there is replaced).
    virtual std::filesystem::path createDiskImage(const std::filesystem::path& app,
                                                  const DiskImageLayout& layout) = 0;
};

/// The builder of this build. Until the disk-image module can build images, every operation
/// fails with a tarvo::Error saying so.
std::shared_ptr<DiskImageBuilder> standardDiskImageBuilder();

} // namespace tarvo
