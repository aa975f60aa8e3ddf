#pragma once

#include "Models/BundleInfo.hpp"
#include "Platform/Error.hpp"

#include <filesystem>

namespace tarvo {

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
    /// An archive that declares over 1 GiB and over 100 times its own size is refused
    /// (ZipArchiveError) before anything is unpacked.
    static BundleInfo extractBundleInfo(const std::filesystem::path& zipURL);
};

/// Whether `path` is a folder the system treats as a package (an application, framework,
/// plug-in or other bundle), judged by its extension as Finder does.
bool isPackageFolder(const std::filesystem::path& path);

} // namespace tarvo
