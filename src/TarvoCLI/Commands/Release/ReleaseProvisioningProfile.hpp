#pragma once

#include "TarvoCLI/Commands/Release/ReleaseRun.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// A provisioning profile handed to a project or archive release, either as a file or, for
/// continuous integration, as Base64 text in TARVO_PROVISIONING_PROFILE.
namespace ReleaseProvisioningProfile {

inline constexpr const char* variable = "TARVO_PROVISIONING_PROFILE";

/// Reads, checks and installs the profile that --provisioning-profile (relative to
/// `workingDirectory`) or, without a non-empty option, the variable supplies; nothing when
/// neither does. Decoded text goes to a private file (O_EXCL, mode 0600) in the temporary
/// folder, which is gone again when this returns or throws. Throws CLIError
/// "invalid_argument", ProvisioningProfileError and the file system's errors.
std::optional<ResolvedProvisioningProfile> resolve(const ReleaseRun& run,
                                                   const std::filesystem::path& workingDirectory,
                                                   std::chrono::system_clock::time_point now);

/// The certificate to sign with: the first "Developer ID Application" one, else the first;
/// nothing for an empty list.
std::optional<std::string> chooseIdentity(const std::vector<std::string>& certificateNames);

} // namespace ReleaseProvisioningProfile

} // namespace tarvo
