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

#include <future>
#include <optional>
#include <vector>

namespace tarvo {

namespace fs = std::filesystem;

namespace ReleaseLocalOutput {

namespace {

/// Writes a copy of `source` into `out` and flushes it, never holding the file in memory.
void copyInto(const fs::path& source, AtomicFile& out) {
    const FileDescriptor in = FileCopy::openRegularFile(source);
    FileCopy::readChunks(in.get(), source, [&](std::string_view chunk) { out.write(chunk); });
    // Asked to end while copying: the old file stays, and the new one never appears.
    interruptCleanup::throwIfInterrupted();
    out.flush();
}

/// Replaces `target` with a copy of `source` in one step.
void copyReplacing(const fs::path& source, const fs::path& target) {
    AtomicFile out(target, 0644);
    copyInto(source, out);
    out.commit();
}

/// The folders that making `folder` with its parents would create, innermost first.
std::vector<fs::path> missingFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, error));
         at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    return missing;
}

/// A ZIP given as the build is the package itself, unchanged: its copy into the output folder
/// is written and flushed to disk on a thread of its own while the main one signs it, so that
/// the disk's time overlaps the hashing. Nothing is visible until commit(); a run that fails
/// leaves neither the copy nor the folders made for it.
class EarlyCopy {
public:
    EarlyCopy(const fs::path& source, const fs::path& folder, const fs::path& destination)
        : source_(source), made_(missingFolders(folder)) {
        try {
            fs::create_directories(folder);
            out_.emplace(destination, 0644);
        } catch (...) {
            removeMadeFolders();
            throw;
        }
        done_ = std::async(std::launch::async, [this] { copyInto(source_, *out_); });
    }
    ~EarlyCopy() {
        if (done_.valid())
            done_.wait();
        if (committed_)
            return;
        out_.reset();
        removeMadeFolders();
    }
    EarlyCopy(const EarlyCopy&) = delete;
    EarlyCopy& operator=(const EarlyCopy&) = delete;

    /// Whether the copy is of `package` under the name `destination`.
    bool holds(const fs::path& package, const fs::path& destination) const {
        return package == source_ && destination == out_->target();
    }

    void commit() {
        done_.get();
        out_->commit();
        committed_ = true;
    }

private:
    void removeMadeFolders() const {
        std::error_code ignored;
        for (const auto& folder : made_)
            fs::remove(folder, ignored); // only while empty
    }

    fs::path source_;
    std::vector<fs::path> made_;
    std::optional<AtomicFile> out_;
    std::future<void> done_;
    bool committed_ = false;
};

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
    const std::string name = artifactName(info, extension);
    const fs::path folder = outputFolder(outputPath, workingDirectory);
    std::optional<EarlyCopy> early;
    if (const auto* zip = std::get_if<ImportedBundle::Zip>(&run.bundle().value)) {
        const fs::path source = zip->sourceURL.filePath().value();
        if (!sameFile(source, folder / name))
            early.emplace(source, folder, folder / name);
    }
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

    fs::create_directories(folder);
    const fs::path destination = folder / artifactName(prepared.bundleInfo, extension);
    if (early && early->holds(package, destination))
        early->commit();
    else if (!sameFile(package, destination))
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
