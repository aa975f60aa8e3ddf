#pragma once

#include "TarvoDMG/DMGConfiguration.hpp"
#include "TarvoDMG/VolumeAttributes.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo {

/// Writes the ".DS_Store" that makes a mounted disk image open as a fixed icon-view window: the
/// app and the Applications link where the configuration puts them, the background picture
/// behind them, and the hidden support items below the visible area.
class FinderStoreWriter {
public:
    /// Fails with DMGCreationError (finderStoreWriteFailed, or the alias builder's error); no
    /// file is written then. `volumeInfo` names and dates the volume in the background's alias;
    /// without it the file system is asked (AliasBuilder::makeFileAlias).
    static void write(const std::filesystem::path& volume, const std::string& appName,
                      const std::optional<std::string>& backgroundFilename,
                      const DMGConfiguration& configuration,
                      const std::optional<VolumeAttributes::Info>& volumeInfo = std::nullopt);
};

} // namespace tarvo
