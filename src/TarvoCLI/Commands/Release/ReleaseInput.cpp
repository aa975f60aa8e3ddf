/*
 * Settles what a release run works on before anything is built. A path is taken from the argument
 * or found by listing the working directory, and its extension alone then decides the input kind,
 * which in turn decides the options that are allowed and the importer that is used. The functions
 * share no state and report bad input by throwing CLIError. Extensions are compared
 * case-sensitively.
 */
#include "TarvoCLI/Commands/Release/ReleaseInput.hpp"

#include "Models/Channel.hpp"
#include "Platform/Utf8.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCore/Services/BundleImportService.hpp"

namespace tarvo {

namespace fs = std::filesystem;

namespace ReleaseInput {

namespace {

/// The extension as written after the last dot of the name, without the dot.
std::string extensionOf(const fs::path& path) {
    // A trailing slash leaves filename() empty, so the name is then taken from the parent:
    // "build/App.xcodeproj/" gives "xcodeproj". A name without an extension gives an empty string.
    fs::path name = path.filename();
    if (name.empty())
        name = path.parent_path().filename(); // "App.xcodeproj/"
    const std::string extension = name.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

} // namespace

fs::path resolveInputURL(const std::optional<std::string>& path, const fs::path& workingDirectory) {
    // A path that was given is not checked for existence here, and it rules out discovery even
    // when it is empty.
    if (path)
        return workingDirectory / *path; // an absolute path replaces the folder
    if (auto project = discoverProjectInCurrentDirectory(workingDirectory))
        return *project;
    throw CLIError("missing_argument", "No path provided and no .xcodeproj found in current directory");
}

std::optional<fs::path> discoverProjectInCurrentDirectory(const fs::path& folder) {
    std::error_code error;
    // The error_code overloads keep an unreadable folder from throwing: a failed open or increment
    // ends the loop, and the result is empty.
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error))
        if (extensionOf(entries->path()) == "xcodeproj")
            return entries->path();
    return std::nullopt;
}

ReleaseInputKind kindOf(const fs::path& input) {
    const std::string extension = extensionOf(input);
    if (extension == "xcodeproj")
        return ReleaseInputKind::project;
    if (extension == "xcworkspace")
        return ReleaseInputKind::workspace;
    if (extension == "xcarchive")
        return ReleaseInputKind::archive;
    // Any other name lands here, one without an extension included; the disk is not consulted.
    return ReleaseInputKind::bundle;
}

std::optional<std::string> resolveChannel(const std::optional<std::string>& channel, bool beta) {
    const std::optional<std::string> stableOrBeta = beta ? std::optional<std::string>("beta") : std::nullopt;
    if (!channel)
        return stableOrBeta;
    std::optional<std::string> normalized;
    try {
        normalized = channel::normalize(*channel);
    } catch (const ChannelError& error) {
        throw CLIError("invalid_argument", error.what());
    }
    // A name that normalizes to nothing counts as not given, so --beta still decides.
    if (!normalized)
        return stableOrBeta;
    // The comparison uses the normalized name. With --beta, "beta" passes and is returned, while a
    // name that normalizes to "nightly" is refused.
    if (beta && *normalized != "beta")
        throw CLIError("invalid_argument",
                       "--channel " + *normalized + " conflicts with --beta. Pass only one.");
    return normalized;
}

void checkOptionsForInput(const ReleaseOptions& options, ReleaseInputKind kind) {
    const bool fromProject = kind == ReleaseInputKind::project || kind == ReleaseInputKind::workspace;
    if (!fromProject && (options.buildNumber || options.marketingVersion || options.bundleId))
        throw CLIError(
            "invalid_argument",
            "--build-number/--marketing-version/--bundle-id require building from an Xcode project or "
            "workspace");
    // An archive passes this check but not the one above: it can take a profile, yet its version
    // and identifier are already built in. An empty profile value counts as none.
    if (kind == ReleaseInputKind::bundle && options.provisioningProfile &&
        !options.provisioningProfile->empty())
        throw CLIError("invalid_argument",
                       "--provisioning-profile requires an Xcode project, workspace, or archive");
}

void checkOptionText(const ReleaseOptions& options) {
    // Each value points to an optional, hence the two dereferences; unset options are skipped. The
    // message names the option without quoting the invalid bytes.
    for (const auto& [name, value] : options.textValues())
        if (*value && !utf8::isValid(**value))
            throw CLIError("invalid_argument",
                           (name == "path" ? std::string("The path") : name) + " is not valid UTF-8.");
}

ImportedBundle extractMetadataWithProgress(const fs::path& input, const OutputContext& ctx) {
    std::optional<ImportedBundle> imported;
    ctx.terminal->progress(
        {"Extract app metadata", "App metadata extracted", "Failed to extract app metadata"},
        [&](ProgressStep&) {
            imported = kindOf(input) == ReleaseInputKind::archive ? BundleImportService::importArchive(input)
                                                                  : BundleImportService::importBundle(input);
        });
    // Relies on progress having run the callback to its end, since that is what fills the
    // optional.
    return std::move(*imported);
}

} // namespace ReleaseInput

} // namespace tarvo
