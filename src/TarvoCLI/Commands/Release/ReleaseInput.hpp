#pragma once

#include "Models/ImportedBundle.hpp"
#include "TarvoCLI/Commands/Release/ReleaseRun.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo {

/// The front of a release run: which file it starts from, what kind of input that is, which
/// options the input allows, the channel, and the bundle information of the build.
namespace ReleaseInput {

/// The `path` argument (relative to the working directory), else the first .xcodeproj that the
/// working directory lists. Throws CLIError "missing_argument" when there is neither.
std::filesystem::path resolveInputURL(const std::optional<std::string>& path,
                                      const std::filesystem::path& workingDirectory);

/// The first entry of the folder, in listing order, whose extension is exactly "xcodeproj".
/// Nothing when there is none or the folder cannot be listed.
std::optional<std::filesystem::path> discoverProjectInCurrentDirectory(const std::filesystem::path& folder);

ReleaseInputKind kindOf(const std::filesystem::path& input);

/// The channel to publish to (absent: the stable channel). Throws CLIError "invalid_argument"
/// for a name the channel rules refuse and for a named channel other than beta with --beta.
std::optional<std::string> resolveChannel(const std::optional<std::string>& channel, bool beta);

/// Refuses options that only a build from a project means something to, and a provisioning
/// profile for an input that is never exported. Throws CLIError "invalid_argument".
void checkOptionsForInput(const ReleaseOptions& options, ReleaseInputKind kind);

/// Refuses option text that is not UTF-8, before any work, so that every report of the run
/// (a JSON line above all) can carry what it quotes. Throws CLIError "invalid_argument".
void checkOptionText(const ReleaseOptions& options);

/// Imports the input in the progress step "Extract app metadata": an .xcarchive as an archive,
/// anything else as an app, disk image or ZIP archive. The import's errors come through.
ImportedBundle extractMetadataWithProgress(const std::filesystem::path& input, const OutputContext& ctx);

} // namespace ReleaseInput

} // namespace tarvo
