#pragma once

#include "Platform/Error.hpp"

#include <filesystem>
#include <string>

namespace tarvo {

/// Why an Xcode archive could not be exported or its app not found. A failure that xcodebuild
/// explains with "requires a provisioning profile" has a case of its own, so that callers can
/// retry with other signing.
class ArchiveExportError : public Error {
public:
    enum class Kind {
        archiveNotFound,
        exportFailed,
        provisioningProfileRequired,
        appNotFound,
        unexpectedExportLayout,
        missingApplicationPath,
    };

    static ArchiveExportError archiveNotFound(const std::filesystem::path& archive);
    static ArchiveExportError exportFailed(const std::string& message);
    static ArchiveExportError provisioningProfileRequired(const std::string& message);
    static ArchiveExportError appNotFound(const std::filesystem::path& archive);
    static ArchiveExportError unexpectedExportLayout(int appCount, const std::filesystem::path& exportDir);
    static ArchiveExportError missingApplicationPath(const std::filesystem::path& archive);

    Kind kind() const { return kind_; }
    /// The archive, or the export folder for unexpectedExportLayout; empty for the messages.
    const std::filesystem::path& path() const { return path_; }
    /// xcodebuild's message for exportFailed and provisioningProfileRequired.
    const std::string& message() const { return message_; }
    /// The number of .app bundles found for unexpectedExportLayout.
    int appCount() const { return appCount_; }

private:
    ArchiveExportError(Kind kind, const std::string& text) : Error(text), kind_(kind) {}

    Kind kind_;
    std::filesystem::path path_;
    std::string message_;
    int appCount_ = 0;
};

} // namespace tarvo
