/*
 * Builds the errors for querying and archiving an Xcode project. Factories that take a message go
 * through withMessage, which keeps the bare message beside the prefixed text; the other two
 * construct the error directly, and projectNotFound adds the path.
 */
#include "TarvoNotarization/XcodeArchiveError.hpp"

namespace tarvo {

XcodeArchiveError XcodeArchiveError::withMessage(Kind kind, const std::string& prefix,
                                                 const std::string& message) {
    // The base class receives the prefixed sentence and message() the bare one: for "no disk", the
    // text is "Archive failed: no disk" and message() is "no disk".
    XcodeArchiveError error(kind, prefix + message);
    error.message_ = message;
    return error;
}

XcodeArchiveError XcodeArchiveError::archiveFailed(const std::string& message) {
    return withMessage(Kind::archiveFailed, "Archive failed: ", message);
}

XcodeArchiveError XcodeArchiveError::failedToParseSchemes(const std::string& message) {
    return withMessage(Kind::failedToParseSchemes, "Failed to parse schemes: ", message);
}

XcodeArchiveError XcodeArchiveError::failedToReadBuildSettings(const std::string& message) {
    return withMessage(Kind::failedToReadBuildSettings, "Failed to read build settings: ", message);
}

XcodeArchiveError XcodeArchiveError::projectNotFound(const std::filesystem::path& project) {
    XcodeArchiveError error(Kind::projectNotFound, "Project not found at " + project.string());
    error.project_ = project;
    return error;
}

XcodeArchiveError XcodeArchiveError::provisioningProfileRequired(const std::string& message) {
    // Same prefix as archiveFailed, so callers must tell the two apart by kind(), not by the text.
    return withMessage(Kind::provisioningProfileRequired, "Archive failed: ", message);
}

XcodeArchiveError XcodeArchiveError::noSchemesFound() {
    return XcodeArchiveError(Kind::noSchemesFound, "No schemes found in project");
}

} // namespace tarvo
