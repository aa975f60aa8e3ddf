#pragma once

#include "Models/ImportedBundle.hpp"
#include "Platform/Error.hpp"

#include <filesystem>
#include <string>

namespace tarvo {

/// Turns a file the user points at into an ImportedBundle: an app, a disk image, a ZIP archive
/// or an Xcode archive, each with the bundle information of the app it holds. Every call blocks.
struct BundleImportService {
    class ImportError : public Error {
    public:
        enum class Kind { unsupportedFormat, appNotFoundInArchive, invalidBundle };

        /// `extension` is the file's lower-cased path extension, without a dot.
        static ImportError unsupportedFormat(const std::string& extension);
        static ImportError appNotFoundInArchive(const std::filesystem::path& archive);
        static ImportError invalidBundle();

        Kind kind() const { return kind_; }
        /// The extension of unsupportedFormat, or the archive path of appNotFoundInArchive.
        const std::string& detail() const { return detail_; }

    private:
        ImportError(Kind kind, const std::string& text, std::string detail = {})
            : Error(text), kind_(kind), detail_(std::move(detail)) {}

        Kind kind_;
        std::string detail_;
    };

    /// Chooses by the lower-cased extension: "dmg" and "zip" are read through their readers, any
    /// other path that is a folder is imported as an app. Readers' errors come through unchanged.
    static ImportedBundle importBundle(const std::filesystem::path& file);

    /// The app that an Xcode archive's Info.plist names; an app that a link places outside the
    /// archive counts as missing. ArchiveExportError and BundleInfoError come through unchanged.
    static ImportedBundle importArchive(const std::filesystem::path& archive);
};

} // namespace tarvo
