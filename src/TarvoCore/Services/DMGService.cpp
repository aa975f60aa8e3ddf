#include "TarvoCore/Services/DMGService.hpp"

#include "Platform/DeveloperTools.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Platform/Log.hpp"
#include "Platform/Process.hpp"
#include "Platform/PropertyList.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoCore/Services/AppBundle.hpp"
#include "TarvoCore/Services/ZipService.hpp"
#include "TarvoDMG/DiskImageTools.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

/// Detaches an image this import attached when the import ends, however it ends; a failure is
/// only logged. An image that was mounted before is the user's, and stays.
class Attachment {
public:
    explicit Attachment(DMGService::Mount mount) : mount_(std::move(mount)) {
        if (mount_.attachedHere)
            noted_.emplace(mount_.point);
    }
    ~Attachment() {
        if (!mount_.attachedHere)
            return;
        try {
            DMGService::unmount(mount_.point);
        } catch (const std::exception& failure) {
            dmgLog.error("Failed to unmount DMG at {}: {}", mount_.point.string(), failure.what());
        }
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    const fs::path& mountPoint() const { return mount_.point; }

private:
    DMGService::Mount mount_;
    std::optional<AttachedImage> noted_;
};

/// The first device the attach reported: it is attached even where no volume was mounted.
std::optional<std::string> firstDevice(const PropertyList::Array& entities) {
    for (const auto& entity : entities) {
        const auto* device = entity.asDictionary()->find("dev-entry");
        if (device && device->asString())
            return *device->asString();
    }
    return std::nullopt;
}

/// Copies the regular file `source` as the new file `target` when it holds at most `maximumSize`
/// bytes: an image may carry anything under an icon's name (a huge file, a device, a pipe that
/// would block the open), and only the bundle's information is wanted from it. False, with
/// nothing left at `target`, otherwise.
bool copyAtMost(const fs::path& source, const fs::path& target, std::uint64_t maximumSize) {
    const FileDescriptor in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!in || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > maximumSize)
        return false;
    const FileDescriptor out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        return false;
    std::vector<char> buffer(1 << 16);
    std::uint64_t total = 0;
    bool copied = true;
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        // The file may grow while it is read.
        total += static_cast<std::uint64_t>(got);
        if (total > maximumSize) {
            copied = false;
            break;
        }
        for (ssize_t written = 0; written < got && copied;) {
            const ssize_t n =
                ::write(out.get(), buffer.data() + written, static_cast<std::size_t>(got - written));
            if (n < 0 && errno == EINTR)
                continue;
            copied = n > 0;
            written += std::max<ssize_t>(n, 0);
        }
        if (!copied)
            break;
    }
    if (!copied)
        ::unlink(target.c_str());
    return copied;
}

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
        // The icon outlives the mount; an icon that cannot be copied is left out.
        const fs::path copy = TemporaryDirectory::path() / (Uuid::random().toString() + ".icns");
        const auto icon = info.appIcon->filePath();
        info.appIcon.reset();
        if (icon && copyAtMost(*icon, copy, BundleInfo::maximumIconBytes))
            info.appIcon = Url::fromFilePath(copy.string());
    }
    return info;
}

DMGService::Mount DMGService::mount(const fs::path& dmg) {
    if (auto existing = findExistingMount(dmg)) {
        dmgLog.info("Reusing existing mount at {} for {}", existing->string(), dmg.filename().string());
        return {*existing, false};
    }
    // Mounted in a folder with a random name inside this run's own folder: a name no other image
    // takes, by which a later run can tell this attachment should this one be killed.
    const auto run = hdiutil({"attach", dmg.string(), "-plist", "-nobrowse", "-readonly", "-mountrandom",
                              TemporaryDirectory::path().string()});
    if (!run.termination.succeeded())
        throw DMGError::mountFailed("hdiutil " +
                                    (run.termination.signal()
                                         ? "was " + describeTermination(run.termination)
                                         : "exited with status " + std::to_string(run.termination.value)) +
                                    ": " + run.standardError.value_or(""));
    const auto plist = PropertyList::read(std::string_view(run.standardOutput.value_or("")));
    const auto* top = plist.asDictionary();
    const auto* entities = top ? dictionaries(*top, "system-entities") : nullptr;
    if (!entities)
        throw DMGError::mountFailed("Failed to parse hdiutil output");
    if (auto mountPoint = firstMountPoint(*entities))
        return {*mountPoint, true};
    // Attached without a volume: left so, the image would stay in use until the next restart.
    if (auto device = firstDevice(*entities)) {
        try {
            unmount(*device);
        } catch (const std::exception& failure) {
            dmgLog.error("Failed to unmount DMG at {}: {}", *device, failure.what());
        }
    }
    throw DMGError::mountFailed("No mount point found in hdiutil output");
}

std::optional<fs::path> DMGService::findExistingMount(const fs::path& dmg) {
    try {
        // Attaching an image that is attached already hands back the user's own mount, which
        // the import would then detach: every spelling of the image's path has to match.
        if (auto attached = DiskImageTools::attachedFrom(dmg); attached && !attached->mountPoints.empty())
            return attached->mountPoints.front();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

fs::path DMGService::findApp(const fs::path& mountPoint) {
    std::optional<fs::path> first;
    for (const auto& entry : fs::directory_iterator(mountPoint)) {
        std::error_code error;
        const auto status = entry.symlink_status(error);
        if (error || fs::is_symlink(status))
            continue;
        if (entry.path().extension() == ".app" && isPackageFolder(entry.path()) &&
            (!first || entry.path().filename().string() < first->filename().string()))
            first = entry.path();
    }
    if (!first)
        throw DMGError::noAppFound();
    return *first;
}

void DMGService::unmount(const fs::path& mountPoint) {
    const auto run = hdiutil({"detach", mountPoint.string(), "-force"});
    if (!run.termination.succeeded())
        throw DMGError::unmountFailed(run.standardError.value_or("Unknown error"));
}

} // namespace tarvo
