/*
 * Builds the errors of an archive export. Each factory fixes the kind, composes the text a person
 * reads, and then fills the detail fields that belong to that kind. Fields it does not touch keep
 * their empty or zero defaults, so callers should look at kind() before they read the details.
 */
#include "TarvoNotarization/ArchiveExportError.hpp"

#include <fmt/format.h>

namespace tarvo {

namespace {
// A path with a trailing slash has an empty filename, so its parent supplies the name:
// "/a/My.xcarchive/" yields "My.xcarchive", the same as "/a/My.xcarchive".
std::string lastComponent(const std::filesystem::path& path) {
    const std::filesystem::path normal = path.lexically_normal();
    return normal.has_filename() ? normal.filename().string() : normal.parent_path().filename().string();
}
} // namespace

ArchiveExportError ArchiveExportError::archiveNotFound(const std::filesystem::path& archive) {
    ArchiveExportError error(Kind::archiveNotFound, "Archive not found at " + archive.string());
    error.path_ = archive;
    return error;
}

ArchiveExportError ArchiveExportError::exportFailed(const std::string& message) {
    ArchiveExportError error(Kind::exportFailed, "Export failed: " + message);
    error.message_ = message;
    return error;
}

// The text has the same form as that of exportFailed, so callers have to tell the two apart by
// kind().
ArchiveExportError ArchiveExportError::provisioningProfileRequired(const std::string& message) {
    ArchiveExportError error(Kind::provisioningProfileRequired, "Export failed: " + message);
    error.message_ = message;
    return error;
}

ArchiveExportError ArchiveExportError::appNotFound(const std::filesystem::path& archive) {
    ArchiveExportError error(Kind::appNotFound,
                             "xcodebuild produced no .app in the export of " + lastComponent(archive));
    error.path_ = archive;
    return error;
}

ArchiveExportError ArchiveExportError::unexpectedExportLayout(int appCount,
                                                              const std::filesystem::path& exportDir) {
    ArchiveExportError error(
        Kind::unexpectedExportLayout,
        fmt::format("xcodebuild produced {} top-level .app bundles at {}; expected exactly one", appCount,
                    exportDir.string()));
    error.path_ = exportDir;
    error.appCount_ = appCount;
    return error;
}

ArchiveExportError ArchiveExportError::missingApplicationPath(const std::filesystem::path& archive) {
    ArchiveExportError error(Kind::missingApplicationPath,
                             "Archive at " + archive.string() + " is missing ApplicationPath in Info.plist");
    error.path_ = archive;
    return error;
}

} // namespace tarvo
