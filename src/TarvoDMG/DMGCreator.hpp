#pragma once

#include "TarvoDMG/DMGConfiguration.hpp"
#include "TarvoDMG/DiskImageTools.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace tarvo {

/// Turns a signed .app bundle into a compressed, read-only drag-to-install disk image: the app,
/// a link to /Applications, the hidden background and volume icon, and the Finder layout.
class DMGCreator {
public:
    /// Returns the image's path: `output`, or the app's name + ".dmg" in the temporary folder.
    /// An image already there is replaced only by a finished new one. Fails with
    /// DMGCreationError, the file system's errors or the launcher's. On every outcome the staging
    /// folder, the read-write image and any partly written image are removed.
    static std::filesystem::path create(const std::filesystem::path& appURL,
                                        const std::optional<std::filesystem::path>& output,
                                        const DMGConfiguration& configuration,
                                        const DiskImageTools::Sleeper& sleep = DiskImageTools::sleepFor);

    /// The megabytes to resize to, from the output of `hdiutil resize -limits`.
    static std::int64_t imageSize(const std::string& limitsOutput);
    /// (device, mount point) from the output of `hdiutil attach`; fails with mountFailed.
    static std::pair<std::string, std::string> parseAttachOutput(const std::string& output);
    /// The device of the output's first line, "" when there is none.
    static std::string attachedDevice(const std::string& output);
};

} // namespace tarvo
