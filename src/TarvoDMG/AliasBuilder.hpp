#pragma once

#include "TarvoDMG/VolumeAttributes.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// Builds the classic file alias record (version 2) through which Finder finds a window's
/// background picture on a mounted volume. All numbers are big-endian.
class AliasBuilder {
public:
    using Bytes = std::vector<std::uint8_t>;

    /// The facts of one file that go into its alias.
    struct Target {
        VolumeAttributes::Info volume;
        std::string mountPoint; // normalised, no trailing "/"
        std::string path;       // normalised, on the volume
        std::uint32_t fileID = 0;
        std::uint32_t parentID = 0;
        std::chrono::system_clock::time_point created;
    };

    /// Asks the file system about the file and, unless `volume` is given, about the volume. Fails
    /// with aliasBuildFailed when the target is not on the volume or its identifiers cannot be
    /// read. A caller that made the volume passes its name and creation date: under a random
    /// mount point the file system cannot tell them.
    static Bytes makeFileAlias(const std::filesystem::path& volumeMountPoint,
                               const std::filesystem::path& targetPath,
                               const std::optional<VolumeAttributes::Info>& volume = std::nullopt);

    /// The record for facts already gathered.
    static Bytes encode(const Target& target);

    /// Seconds since 1904-01-01 UTC, clamped to 32 unsigned bits.
    static std::uint32_t hfsSeconds(std::chrono::system_clock::time_point time);
    /// A length byte, the UTF-8 text cut to at most fieldLength - 1 bytes on a character
    /// boundary, and zeros up to fieldLength bytes.
    static Bytes pascalString(const std::string& text, std::size_t fieldLength);
};

} // namespace tarvo
