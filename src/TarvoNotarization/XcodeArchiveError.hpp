#pragma once

#include "Platform/Error.hpp"

#include <filesystem>
#include <string>

namespace tarvo {

/// Why an Xcode project could not be queried or archived. A failure that xcodebuild explains
/// with "requires a provisioning profile" has a case of its own (worded like archiveFailed), so
/// that callers can retry with other signing.
class XcodeArchiveError : public Error {
public:
    enum class Kind {
        archiveFailed,
        failedToParseSchemes,
        failedToReadBuildSettings,
        projectNotFound,
        provisioningProfileRequired,
        noSchemesFound,
    };

    static XcodeArchiveError archiveFailed(const std::string& message);
    static XcodeArchiveError failedToParseSchemes(const std::string& message);
    static XcodeArchiveError failedToReadBuildSettings(const std::string& message);
    static XcodeArchiveError projectNotFound(const std::filesystem::path& project);
    static XcodeArchiveError provisioningProfileRequired(const std::string& message);
    static XcodeArchiveError noSchemesFound();

    Kind kind() const { return kind_; }
    /// The text the case carries; empty for projectNotFound and noSchemesFound.
    const std::string& message() const { return message_; }
    /// The project or workspace of projectNotFound.
    const std::filesystem::path& project() const { return project_; }

private:
    XcodeArchiveError(Kind kind, const std::string& text) : Error(text), kind_(kind) {}
    static XcodeArchiveError withMessage(Kind kind, const std::string& prefix, const std::string& message);

    Kind kind_;
    std::string message_;
    std::filesystem::path project_;
};

} // namespace tarvo
