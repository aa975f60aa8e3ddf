#include "TarvoCLI/Commands/Release/ReleaseLocalOutput.hpp"

#include "Platform/AtomicFile.hpp"
#include "Platform/FileCopy.hpp"
#include "Platform/FolderAccess.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "TarvoCLI/Commands/Release/ReleasePreparation.hpp"
#include "TarvoCLI/Commands/Release/ReleaseResults.hpp"
#include "TarvoCLI/Commands/Release/ReleaseSettingsResolution.hpp"
#include "TarvoCLI/Output/CLIError.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace tarvo {

namespace fs = std::filesystem;

namespace ReleaseLocalOutput {

namespace {

/// Replaces `target` with a copy of `source` in one step, never holding the file in memory.
void copyReplacing(const fs::path& source, const fs::path& target) {
    const FileDescriptor in = FileCopy::openRegularFile(source);
    AtomicFile out(target, 0644);
    FileCopy::readChunks(in.get(), source, [&](std::string_view chunk) { out.write(chunk); });
    // Asked to end while copying: the old file stays, and the new one never appears.
    interruptCleanup::throwIfInterrupted();
    out.commit();
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

fs::path outputFolder(const std::string& outputPath, const fs::path& workingDirectory) {
    return !outputPath.empty() && outputPath.front() == '/' ? fs::path(outputPath)
                                                            : workingDirectory / outputPath;
}

} // namespace

void checkOutputFolder(const std::string& outputPath, const fs::path& workingDirectory) {
    const fs::path folder = outputFolder(outputPath, workingDirectory);
    // The folder is made with its parents when missing: the nearest part of the path that exists
    // must be a folder.
    std::error_code error;
    for (fs::path existing = folder; !existing.empty(); existing = existing.parent_path()) {
        const auto status = fs::status(existing, error);
        if (!fs::exists(status)) {
            if (existing == existing.parent_path())
                return;
            continue;
        }
        if (fs::is_directory(status)) {
            if (auto reason = reasonFolderCannotTakeFiles(existing))
                throw CLIError("invalid_argument", existing == folder
                                                       ? "The output folder " + folder.string() +
                                                             " cannot be written to: " + *reason + "."
                                                       : "The output folder " + folder.string() +
                                                             " cannot be made in " + existing.string() +
                                                             ": " + *reason + ".");
            return;
        }
        throw CLIError("invalid_argument",
                       existing == folder ? "The output folder " + folder.string() + " is not a folder."
                                          : "The output folder " + folder.string() + " cannot be made: " +
                                                existing.string() + " is not a folder.");
    }
}

std::string artifactName(const BundleInfo& info, std::string_view extension) {
    const std::string given = info.name + "-" + info.versionString + "." + std::string(extension);
    // Control characters (line feeds, escapes, C1 codes) would make a name that the printed path
    // cannot show as it is.
    std::string name;
    for (std::size_t i = 0; i < given.size(); ++i) {
        const auto c = static_cast<unsigned char>(given[i]);
        const bool c1 = c == 0xC2 && i + 1 < given.size() &&
                        static_cast<unsigned char>(given[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(given[i + 1]) <= 0x9F;
        if (c == '/' || c < 0x20 || c == 0x7F || c1) {
            name += '-';
            i += c1 ? 1 : 0;
        } else {
            name += given[i];
        }
    }
    if (name == "." || name == "..")
        throw CLIError("invalid_argument", "The app's name and version make no valid file name: " + name);
    // The file systems in use take names of at most 255 bytes.
    if (name.size() > 255)
        throw CLIError("invalid_argument", "The app's name and version make a file name of " +
                                               std::to_string(name.size()) +
                                               " bytes, longer than the 255 a file name may have: " + name);
    return name;
}

void executeLocalOutput(const ReleaseRun& run, const std::string& outputPath,
                        const fs::path& workingDirectory) {
    const OutputContext& ctx = run.ctx;
    const std::string extension(ReleasePreparation::packageExtension(run));
    const NotarizationPolicy policy =
        ReleaseSettingsResolution::resolvedNotarizationPolicy(run, run.settings.settings);
    const BundleInfo& info = run.bundle().bundleInfo();

    // The artifact's name is known before anything is built: a name no file may have is refused
    // before the first tool runs.
    artifactName(info, extension);
    ReleasePreparation::reclaimImagesOfEndedRuns(run);
    ctx.info(TerminalText(muted("\u25CB"))
             << " " << primary("Building " + sanitizeForTerminal(info.name) + "..."));
    const PreparedBinary prepared =
        ReleasePreparation::prepare(run, policy, run.exportSigning, [&](ReleaseStep step) {
            ctx.info(primary("  " + std::string(description(step))));
        });
    const fs::path package = prepared.fileURL.filePath().value();
    // A package made for this run goes with its folder once copied out, or when the copy fails.
    ReclaimedPackage reclaimed(package, prepared.shouldCleanup);

    const fs::path folder = outputFolder(outputPath, workingDirectory);
    fs::create_directories(folder);
    const fs::path destination = folder / artifactName(prepared.bundleInfo, extension);
    if (!sameFile(package, destination))
        copyReplacing(package, destination);
    else
        reclaimed.keep();

    const auto size = fs::file_size(destination);
    const ReleaseBuildResult result{.bundleIdentifier = prepared.bundleInfo.identifier,
                                    .name = prepared.bundleInfo.name,
                                    .version = prepared.bundleInfo.version,
                                    .versionString = prepared.bundleInfo.versionString,
                                    .format = extension,
                                    .fileSize = static_cast<std::int64_t>(size),
                                    .path = destination.string(),
                                    .signature = prepared.signature};
    // A signal that came while the artifact was finished ends the run by it: no success is told.
    interruptCleanup::throwIfInterrupted();
    if (ctx.format == OutputFormat::text) {
        ctx.terminal->write("\n");
        ctx.terminal->alert(AlertKind::success, "Artifact built successfully.");
        ctx.terminal->write("\n");
    }
    emitResult(ctx, result);
}

} // namespace ReleaseLocalOutput

} // namespace tarvo
