#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarvo {

/// What the file system says about a mounted volume and the items on it, for alias records.
class VolumeAttributes {
public:
    struct Info {
        std::string name;
        std::chrono::system_clock::time_point createDate;
        friend bool operator==(const Info&, const Info&) = default;
    };

    /// The volume's name (the mount point's last component: Linux keeps no volume name that a
    /// program can read generally) and its creation date (the Unix epoch, for the same reason).
    static Info info(const std::filesystem::path& volume);
    /// The file system's identifier of the item (symbolic links followed), its low 32 bits.
    /// Fails with DMGCreationError::aliasBuildFailed.
    static std::uint32_t cnid(const std::filesystem::path& item);
    /// The item's creation (birth) time, when the file system records one.
    static std::optional<std::chrono::system_clock::time_point>
    creationDate(const std::filesystem::path& item);
};

} // namespace tarvo
