#include "TarvoDMG/DMGCreator.hpp"

#include "Platform/FileCopy.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "Platform/Log.hpp"
#include "Platform/MergedNames.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "Platform/TreeRemoval.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoDMG/DMGCreationError.hpp"
#include "TarvoDMG/FinderStoreWriter.hpp"
#include "TarvoDMG/VolumeAttributes.hpp"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <tuple>

namespace tarvo {

namespace fs = std::filesystem;

namespace {

/// Removes a temporary item when the build leaves, however it leaves.
class RemovedOnExit {
public:
    explicit RemovedOnExit(fs::path path) : path_(std::move(path)) {}
    ~RemovedOnExit() { TreeRemoval::removeTree(path_); }
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;

private:
    fs::path path_;
};

/// A file this build writes outside the temporary folder: removed when the build leaves, however
/// it leaves, and noted in the temporary folder, so that a later run removes it should this one
/// be killed.
class PartialOutput {
public:
    explicit PartialOutput(fs::path path)
        : path_(fs::absolute(path)), record_(TemporaryDirectory::record("file", path_.string())) {}
    ~PartialOutput() {
        TreeRemoval::removeTree(path_);
        TemporaryDirectory::forget(record_);
    }
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;

private:
    fs::path path_;
    fs::path record_;
};

std::string lowercasedAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

/// The text after the last "." of the name, or "" without one (a leading dot does not count).
std::string extensionOf(const fs::path& path) {
    std::string ext = path.filename().extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

std::string trimmed(const std::string& text) {
    auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, separator))
        pieces.push_back(piece);
    if (!text.empty() && text.back() == separator)
        pieces.emplace_back();
    return pieces;
}

/// Detaches the device this build attached, on its way out; false, logged, when that fails.
bool detachIgnoringFailure(const std::string& device, const DiskImageTools::Sleeper& sleep) {
    // Clean-up: it runs although the run was asked to end.
    const interruptCleanup::InterruptionShield cleanup;
    try {
        DiskImageTools::hdiutil({"detach", device, "-force"}, 5, sleep);
        return true;
    } catch (const std::exception& error) {
        Log("dmg").info("forced detach of {} failed: {}", device, error.what());
        return false;
    }
}

/// The name of the background's copy in ".background": "background." and the picture's own
/// extension, or "png" without one or with one too long for a file name.
std::string backgroundFileName(const fs::path& picture) {
    constexpr std::size_t longestName = 255;
    const std::string extension = extensionOf(picture);
    const std::string name = "background." + extension;
    return extension.empty() || name.size() > longestName ? "background.png" : name;
}

void runIgnoringFailure(DeveloperTool tool, const std::vector<std::string>& arguments) {
    try {
        DiskImageTools::run(tool, arguments);
    } catch (const std::exception& error) {
        Log("dmg").info("{} failed, going on: {}", DeveloperTools::standardPath(tool), error.what());
    }
}

} // namespace

std::int64_t DMGCreator::imageSize(const std::string& limitsOutput) {
    std::int64_t candidate = 21;
    std::istringstream in(limitsOutput);
    std::string first;
    if (in >> first) {
        std::string_view digits(first);
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
        std::int64_t sectors = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), sectors);
        if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty())
            candidate = sectors / 2048 + 21;
    }
    return std::max<std::int64_t>(candidate, 200);
}

std::string DMGCreator::attachedDevice(const std::string& output) {
    auto lines = split(output, '\n');
    return lines.empty() ? "" : trimmed(split(lines.front(), '\t').front());
}

std::pair<std::string, std::string> DMGCreator::parseAttachOutput(const std::string& output) {
    auto lines = split(output, '\n');
    std::optional<std::string> mountPoint;
    for (auto line = lines.rbegin(); line != lines.rend() && !mountPoint; ++line) {
        auto pieces = split(*line, '\t');
        if (pieces.size() >= 3 && !trimmed(pieces[2]).empty())
            mountPoint = trimmed(pieces[2]);
    }
    if (!mountPoint)
        throw DMGCreationError::mountFailed("Could not parse mount point from hdiutil output");
    return {attachedDevice(output), *mountPoint};
}

fs::path DMGCreator::create(const fs::path& appURL, const std::optional<fs::path>& output,
                            const DMGConfiguration& configuration, const DiskImageTools::Sleeper& sleep) {
    // "Example.app/" names the bundle as well as "Example.app".
    const fs::path app = appURL.has_filename() ? appURL : appURL.parent_path();
    std::error_code error;
    if (!fs::exists(fs::symlink_status(app, error)))
        throw DMGCreationError::appNotFound(app);
    std::string extension = extensionOf(app);
    if (lowercasedAscii(extension) != "app")
        throw DMGCreationError::invalidApp("Expected .app bundle, got ." + extension);

    // On the image's volume two such names would be one file: the app would not be the one given.
    if (fs::is_directory(app))
        refuseMergedNamesIn(app);

    const std::string appName = app.filename().string();
    const std::string volumeName = configuration.volumeName.value_or(app.filename().stem().string());
    const fs::path temporary = TemporaryDirectory::path();
    const fs::path image = output.value_or(temporary / (app.filename().stem().string() + ".dmg"));
    // An older image is replaced, but never a folder that happens to stand at the output path.
    if (fs::is_directory(fs::symlink_status(image)))
        throw fs::filesystem_error("the disk image's output path is a folder", image,
                                   std::make_error_code(std::errc::is_a_directory));

    const fs::path staging = temporary / ("dmg-staging-" + Uuid::random().toString());
    fs::create_directories(staging);
    RemovedOnExit stagingRemoval(staging);

    FileCopy::copyTree(app, staging / appName);
    fs::create_directory_symlink("/Applications", staging / "Applications");

    std::optional<std::string> backgroundFilename;
    if (configuration.backgroundImage) {
        fs::path picture =
            configuration.backgroundImage->filePath().value_or(configuration.backgroundImage->path());
        backgroundFilename = backgroundFileName(picture);
        fs::create_directories(staging / ".background");
        FileCopy::copyFile(picture, staging / ".background" / *backgroundFilename);
    }
    if (configuration.volumeIcon) {
        fs::path icon = configuration.volumeIcon->filePath().value_or(configuration.volumeIcon->path());
        fs::path copy = staging / ".VolumeIcon.icns";
        FileCopy::copyFile(icon, copy);
        runIgnoringFailure(DeveloperTool::setFile, {"-c", "icnC", copy.string()});
    }
    runIgnoringFailure(DeveloperTool::chmod, {"-Rf", "go-w", staging.string()});

    const fs::path readWrite = temporary / ("rw-" + Uuid::random().toString() + ".dmg");
    RemovedOnExit readWriteRemoval(readWrite);

    const auto beforeCreate = std::chrono::system_clock::now();
    DiskImageTools::hdiutil({"create", "-srcfolder", staging.string(), "-volname", volumeName, "-fs", "APFS",
                             "-format", "UDRW", readWrite.string()},
                            5, sleep);
    // The alias of the background names the volume as Finder will see it; the random mount
    // folder says nothing about its name or age.
    const VolumeAttributes::Info volume{volumeName,
                                        VolumeAttributes::creationDate(readWrite).value_or(beforeCreate)};
    std::string limits = DiskImageTools::hdiutil({"resize", "-limits", readWrite.string()}, 5, sleep);
    DiskImageTools::hdiutil({"resize", "-size", std::to_string(imageSize(limits)) + "m", readWrite.string()},
                            5, sleep);

    {
        // Noted before the attach, by the image's own file: a run killed in the middle of the attach
        // leaves an image that a later run finds attached from it.
        AttachedImage attachment(readWrite);
        std::string attached;
        try {
            attached = DiskImageTools::hdiutil({"attach", readWrite.string(), "-mountrandom", "/Volumes",
                                                "-readwrite", "-noverify", "-noautoopen", "-nobrowse"},
                                               5, sleep);
        } catch (const interruptCleanup::Interrupted&) {
            // The attach was cut short: whether it attached the image is unknown, so a later run
            // looks.
            attachment.keepRecord();
            throw;
        }
        std::string device, mountPoint;
        try {
            std::tie(device, mountPoint) = parseAttachOutput(attached);
        } catch (const DMGCreationError&) {
            // The image is attached even though its mount point is unknown: leaving it attached
            // would meet the next build as an image already in use.
            if (auto known = attachedDevice(attached); !known.empty() && !detachIgnoringFailure(known, sleep))
                attachment.keepRecord();
            throw;
        }
        try {
            FinderStoreWriter::write(mountPoint, appName, backgroundFilename, configuration, volume);
            std::error_code ignored;
            fs::remove_all(fs::path(mountPoint) / ".fseventsd", ignored);
            if (configuration.volumeIcon)
                runIgnoringFailure(DeveloperTool::setFile, {"-a", "C", mountPoint});
            DiskImageTools::hdiutil({"detach", device, "-force"}, 5, sleep);
        } catch (...) {
            if (!detachIgnoringFailure(device, sleep))
                attachment.keepRecord();
            throw;
        }
    }

    // The new image is made beside the target and renamed over it, so an older image stays whole
    // until there is a new one. hdiutil adds ".dmg" to an output name without it.
    const fs::path partial = image.parent_path() / boundedFileName(".", image.filename().string(),
                                                                   "-" + Uuid::random().toString() + ".dmg");
    const PartialOutput partialRemoval(partial);
    DiskImageTools::hdiutil({"convert", readWrite.string(), "-format", "ULMO", "-o", partial.string()}, 5,
                            sleep);
    fs::rename(partial, image);
    // The default output lies in the process's temporary folder, which goes at exit: the
    // caller owns the image, so it stays.
    if (!output)
        TemporaryDirectory::handOut(image);
    return image;
}

} // namespace tarvo
