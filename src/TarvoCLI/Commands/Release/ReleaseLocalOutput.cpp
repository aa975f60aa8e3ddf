#include "TarvoCLI/Commands/Release/ReleaseLocalOutput.hpp"

#include "Platform/AtomicFile.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "TarvoCLI/Commands/Release/ReleasePreparation.hpp"
#include "TarvoCLI/Commands/Release/ReleaseResults.hpp"
#include "TarvoCLI/Commands/Release/ReleaseSettingsResolution.hpp"
#include "TarvoCLI/Output/CLIError.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <vector>

namespace tarvo {

namespace fs = std::filesystem;

namespace ReleaseLocalOutput {

namespace {

/// Replaces `target` with a copy of `source` in one step, never holding the file in memory.
void copyReplacing(const fs::path& source, const fs::path& target) {
    std::ifstream in(source, std::ios::binary);
    if (!in)
        throw fs::filesystem_error("Cannot read the package", source,
                                   std::make_error_code(std::errc::io_error));
    AtomicFile out(target, 0644);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0)
            out.write(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
    if (in.bad())
        throw fs::filesystem_error("Cannot read the package", source,
                                   std::make_error_code(std::errc::io_error));
    out.commit();
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

} // namespace

std::string artifactName(const BundleInfo& info, std::string_view extension) {
    std::string name = info.name + "-" + info.versionString + "." + std::string(extension);
    for (char& c : name)
        if (c == '/' || c == '\0')
            c = '-';
    if (name == "." || name == "..")
        throw CLIError("invalid_argument", "The app's name and version make no valid file name: " + name);
    return name;
}

void executeLocalOutput(const ReleaseRun& run, const std::string& outputPath,
                        const fs::path& workingDirectory) {
    const OutputContext& ctx = run.ctx;
    const PackageFormat format = ReleaseSettingsResolution::packageFormat(run.settings);
    const NotarizationPolicy policy =
        ReleaseSettingsResolution::resolvedNotarizationPolicy(run, run.settings.settings);
    const BundleInfo& info = run.bundle().bundleInfo();

    ctx.info(TerminalText(muted("\u25CB"))
             << " " << primary("Building " + sanitizeForTerminal(info.name) + "..."));
    const PreparedBinary prepared =
        ReleasePreparation::prepare(run, policy, run.exportSigning, [&](ReleaseStep step) {
            ctx.info(primary("  " + std::string(description(step))));
        });
    const fs::path package = prepared.fileURL.filePath().value();
    // A package made for this run goes with its folder once copied out, or when the copy fails.
    ReclaimedPackage reclaimed(package, prepared.shouldCleanup);

    const fs::path folder = !outputPath.empty() && outputPath.front() == '/' ? fs::path(outputPath)
                                                                             : workingDirectory / outputPath;
    fs::create_directories(folder);
    const fs::path destination = folder / artifactName(prepared.bundleInfo, format.fileExtension());
    if (!sameFile(package, destination))
        copyReplacing(package, destination);
    else
        reclaimed.keep();

    const auto size = fs::file_size(destination);
    const ReleaseBuildResult result{.bundleIdentifier = prepared.bundleInfo.identifier,
                                    .name = prepared.bundleInfo.name,
                                    .version = prepared.bundleInfo.version,
                                    .versionString = prepared.bundleInfo.versionString,
                                    .format = std::string(format.fileExtension()),
                                    .fileSize = static_cast<std::int64_t>(size),
                                    .path = destination.string(),
                                    .signature = prepared.signature};
    if (ctx.format == OutputFormat::text) {
        ctx.terminal->write("\n");
        ctx.terminal->alert(AlertKind::success, "Artifact built successfully.");
        ctx.terminal->write("\n");
    }
    emitResult(ctx, result);
}

} // namespace ReleaseLocalOutput

} // namespace tarvo
