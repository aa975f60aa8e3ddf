#include "TarvoCore/Services/DMGService.hpp"

#include "Platform/DeveloperTools.hpp"
#include "Platform/Log.hpp"
#include "Platform/Process.hpp"
#include "Platform/PropertyList.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoCore/Services/AppBundle.hpp"
#include "TarvoCore/Services/ZipService.hpp"

#include <system_error>

namespace tarvo {
namespace fs = std::filesystem;

namespace {

const Log dmgLog("dmg");

// `hdiutil info` lists every attached image; its output grows with them.
constexpr OutputLimits hdiutilLimits{.standardOutput = 4194304, .standardError = 262144};

CollectedRun hdiutil(std::vector<std::string> arguments) {
    return Process::collect(
        {.executable = DeveloperTools::path(DeveloperTool::hdiutil), .arguments = std::move(arguments)},
        hdiutilLimits);
}

/// The entries of `key` when it is an array of dictionaries.
const PropertyList::Array* dictionaries(const PropertyList::Dictionary& dictionary, std::string_view key) {
    const auto* value = dictionary.find(key);
    const auto* array = value ? value->asArray() : nullptr;
    if (!array)
        return nullptr;
    for (const auto& element : *array)
        if (!element.asDictionary())
            return nullptr;
    return array;
}

std::optional<fs::path> firstMountPoint(const PropertyList::Array& entities) {
    for (const auto& entity : entities) {
        const auto* mountPoint = entity.asDictionary()->find("mount-point");
        if (mountPoint && mountPoint->asString())
            return fs::path(*mountPoint->asString());
    }
    return std::nullopt;
}

/// Detaches the image when the import ends, however it ends; a failure is only logged.
class Attachment {
public:
    explicit Attachment(fs::path mountPoint) : mountPoint_(std::move(mountPoint)) {}
    ~Attachment() {
        try {
            DMGService::unmount(mountPoint_);
        } catch (const std::exception& failure) {
            dmgLog.error("Failed to unmount DMG at {}: {}", mountPoint_.string(), failure.what());
        }
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    const fs::path& mountPoint() const { return mountPoint_; }

private:
    fs::path mountPoint_;
};

} // namespace

DMGService::DMGError DMGService::DMGError::mountFailed(const std::string& message) {
    return {Kind::mountFailed, "Failed to mount DMG: " + message, message};
}

DMGService::DMGError DMGService::DMGError::unmountFailed(const std::string& message) {
    return {Kind::unmountFailed, "Failed to unmount DMG: " + message, message};
}

DMGService::DMGError DMGService::DMGError::noAppFound() {
    return {Kind::noAppFound, "No .app bundle found in DMG"};
}

DMGService::DMGError DMGService::DMGError::invalidBundle() {
    return {Kind::invalidBundle, "Invalid app bundle in DMG"};
}

BundleInfo DMGService::extractBundleInfo(const fs::path& dmg) {
    const Attachment attachment(mount(dmg));
    const fs::path app = findApp(attachment.mountPoint());
    if (!canOpenAsBundle(app))
        throw DMGError::invalidBundle();
    BundleInfo info = BundleInfo::read(Url::fromFilePath(app.string(), true));
    if (info.appIcon) {
        const fs::path copy = TemporaryDirectory::path() / (Uuid::random().toString() + ".icns");
        if (const auto icon = info.appIcon->filePath()) {
            std::error_code ignored;
            fs::copy_file(*icon, copy, fs::copy_options::overwrite_existing, ignored);
        }
        info.appIcon = Url::fromFilePath(copy.string());
    }
    return info;
}

fs::path DMGService::mount(const fs::path& dmg) {
    if (auto existing = findExistingMount(dmg)) {
        dmgLog.info("Reusing existing mount at {} for {}", existing->string(), dmg.filename().string());
        return *existing;
    }
    const auto run = hdiutil({"attach", dmg.string(), "-plist", "-nobrowse", "-readonly"});
    if (!run.termination.succeeded())
        throw DMGError::mountFailed("hdiutil exited with status " + std::to_string(run.termination.value) +
                                    ": " + run.standardError.value_or(""));
    const auto plist = PropertyList::read(std::string_view(run.standardOutput.value_or("")));
    const auto* top = plist.asDictionary();
    const auto* entities = top ? dictionaries(*top, "system-entities") : nullptr;
    if (!entities)
        throw DMGError::mountFailed("Failed to parse hdiutil output");
    if (auto mountPoint = firstMountPoint(*entities))
        return *mountPoint;
    throw DMGError::mountFailed("No mount point found in hdiutil output");
}

std::optional<fs::path> DMGService::findExistingMount(const fs::path& dmg) {
    try {
        const auto run = hdiutil({"info", "-plist"});
        if (!run.termination.succeeded() || !run.standardOutput)
            return std::nullopt;
        const auto plist = PropertyList::read(std::string_view(*run.standardOutput));
        const auto* top = plist.asDictionary();
        const auto* images = top ? dictionaries(*top, "images") : nullptr;
        if (!images)
            return std::nullopt;
        for (const auto& image : *images) {
            const auto& entries = *image.asDictionary();
            const auto* path = entries.find("image-path");
            if (!path || !path->asString() || *path->asString() != dmg.string())
                continue;
            const auto* entities = dictionaries(entries, "system-entities");
            if (auto mountPoint = entities ? firstMountPoint(*entities) : std::nullopt)
                return mountPoint;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

fs::path DMGService::findApp(const fs::path& mountPoint) {
    for (const auto& entry : fs::directory_iterator(mountPoint)) {
        std::error_code error;
        const auto status = entry.symlink_status(error);
        if (error || fs::is_symlink(status))
            continue;
        if (entry.path().extension() == ".app" && isPackageFolder(entry.path()))
            return entry.path();
    }
    throw DMGError::noAppFound();
}

void DMGService::unmount(const fs::path& mountPoint) {
    const auto run = hdiutil({"detach", mountPoint.string(), "-force"});
    if (!run.termination.succeeded())
        throw DMGError::unmountFailed(run.standardError.value_or("Unknown error"));
}

} // namespace tarvo
