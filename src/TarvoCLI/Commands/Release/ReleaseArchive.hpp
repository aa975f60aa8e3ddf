#pragma once

#include "Models/XcodeBuildConfiguration.hpp"
#include "TarvoCLI/Commands/Release/ReleaseRun.hpp"
#include "TarvoNotarization/ASCAuthenticationKey.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tarvo {

/// Building the archive of a project or workspace release, each stage as one progress step.
namespace ReleaseArchive {

struct ArchiveResult {
    std::filesystem::path archiveURL;
    /// The App Store Connect key the archive was provisioned with; the export signs with it too.
    std::optional<ASCAuthenticationKey> authentication;
};

/// One past the highest build released at the app's destination. The bundle identifier is
/// --bundle-id, else the scheme's, asked of xcodebuild (whose failure comes through unchanged).
/// Throws CLIError "not_authenticated", "app_not_configured" or "release_failed" when the
/// released builds cannot be listed.
std::int64_t resolveAutoBuildNumber(const ReleaseRun& run, const std::filesystem::path& projectURL,
                                    ProjectType projectType, const std::string& scheme);

/// Archives the scheme signed ad hoc and, when the entitlements need a provisioning profile,
/// once more with the given profile, else App Store Connect API-key provisioning, else (only
/// interactively) the project's own signing. Without any of them, throws CLIError
/// "provisioning_profile_required" with xcodebuild's report. In a run without a person at the
/// terminal every xcodebuild line is copied to standard error.
ArchiveResult archiveProjectWithProgress(const ReleaseRun& run, const std::filesystem::path& projectURL,
                                         ProjectType projectType, const std::string& scheme,
                                         const std::map<std::string, std::string>& buildSettingOverrides,
                                         const std::optional<ResolvedProvisioningProfile>& profile);

} // namespace ReleaseArchive

} // namespace tarvo
