#pragma once

#include "Models/BundleInfo.hpp"
#include "Platform/Error.hpp"

#include <cstdint>
#include <filesystem>

namespace tarvo {

namespace ZipArchive {
class Reader;
}

/// Packs an application bundle as a ZIP package and reads the bundle information out of an
/// imported ZIP archive.
struct ZipService {
    class ZipError : public Error {
    public:
        enum class Kind { invalidApplicationURL, noAppFound, invalidBundle };
        explicit ZipError(Kind kind);
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    /// Zips the bundle into "<Name>.zip" in a new folder of its own under the temporary
    /// directory, entries under "<Name>.app/". The caller owns the archive and its folder.
    /// Throws ZipError::invalidApplicationURL for anything but a bundle folder; writer
    /// failures (ZipArchiveError, filesystem errors) come through unchanged.
    static std::filesystem::path zip(const std::filesystem::path& applicationURL);

    /// The information of the first ".app" bundle at the archive's top level. The archive is
    /// unpacked into a work folder that is removed on every outcome; the icon, when the bundle
    /// names one, is copied out first (a new "<UUID>.icns" under the temporary directory).
    /// An archive that declares more than 64 MiB plus 20 times its own size is refused
    /// (ZipArchiveError) before anything is unpacked, and so is an Info.plist or icon over the
    /// limits of BundleInfo.
    static BundleInfo extractBundleInfo(const std::filesystem::path& zipURL);

    /// For a check that needs a few of an archive's files: writes the file `relative` (a path
    /// from the archive's top) as the new file `target`, whose folder must exist, and returns
    /// true; false when the archive has no such file. Refuses (ZipArchiveError), before writing
    /// anything, an entry that declares more than 64 MiB plus 20 times what it takes in
    /// the archive or than the archive's own size allows, more than `maximumSize`, or more than
    /// the disk under `target` has free.
    static bool extractCheckedFile(const ZipArchive::Reader& archive, const std::filesystem::path& relative,
                                   const std::filesystem::path& target, std::uint64_t maximumSize);

    /// Unpacks the whole archive into the existing folder `destination`, refusing
    /// (ZipArchiveError) before anything is written an archive or any one entry that declares
    /// more than 64 MiB plus 20 times its size, and what ZipArchive::unzip refuses; what the
    /// entries really hold is held to the same bound as they are written.
    static void unpackChecked(const std::filesystem::path& zipURL, const std::filesystem::path& destination);
};

/// Whether `path` is a folder the system treats as a package (an application, framework,
/// plug-in or other bundle), judged by its extension as Finder does.
bool isPackageFolder(const std::filesystem::path& path);

} // namespace tarvo
