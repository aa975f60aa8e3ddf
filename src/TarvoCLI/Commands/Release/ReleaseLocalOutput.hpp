#pragma once

#include "Models/BundleInfo.hpp"
#include "TarvoCLI/Commands/Release/ReleaseRun.hpp"

#include <filesystem>
#include <string>

namespace tarvo {

/// The --output road: the package is built as for a release and copied into a local folder;
/// nothing is published.
namespace ReleaseLocalOutput {

/// "<name>-<versionString>.<extension>", with "/" and control characters made "-" so that the
/// name stays one entry of the output folder and prints as it is. Throws CLIError "invalid_argument" for a
/// name that would still mean the folder itself or its parent.
std::string artifactName(const BundleInfo& info, std::string_view extension);

/// Refuses, before any work, an output folder that cannot hold the package: a path that is
/// something other than a folder, or lies below a file. Throws CLIError "invalid_argument".
void checkOutputFolder(const std::string& outputPath, const std::filesystem::path& workingDirectory);

/// Builds the package, copies it into `outputPath` (absolute, or relative to the working
/// directory; created with its parents) replacing an earlier file of the same name in one step,
/// removes the temporary package, and reports the ReleaseBuildResult. A package that already
/// is the file at the destination (the user's own disk image or ZIP) is left as it is.
void executeLocalOutput(const ReleaseRun& run, const std::string& outputPath,
                        const std::filesystem::path& workingDirectory);

} // namespace ReleaseLocalOutput

} // namespace tarvo
