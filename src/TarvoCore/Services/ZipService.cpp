#include "TarvoCore/Services/ZipService.hpp"

#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoCore/Services/ZipArchive.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include <sys/statvfs.h>

namespace tarvo {
namespace fs = std::filesystem;
namespace {

const char* describe(ZipService::ZipError::Kind kind) {
    switch (kind) {
    case ZipService::ZipError::Kind::invalidApplicationURL:
        return "Invalid application URL";
    case ZipService::ZipError::Kind::noAppFound:
        return "No .app bundle found in ZIP";
    case ZipService::ZipError::Kind::invalidBundle:
        return "Invalid app bundle in ZIP";
    }
    return "";
}

// What an archive may unpack to: this many times its own size (real bundles compress far
// less) plus a floor that lets a small archive of any ratio be looked into without it ever
// filling a disk.
constexpr std::uint64_t unpackRatio = 20;
constexpr std::uint64_t unpackFloor = std::uint64_t(64) << 20;

std::uint64_t unpackLimit(std::uint64_t archiveSize) {
    return archiveSize > (UINT64_MAX - unpackFloor) / unpackRatio ? UINT64_MAX
                                                                  : unpackFloor + archiveSize * unpackRatio;
}

// One entry is held to the same rule against what it takes in the archive: an archive that
// passes as a whole may still pack most of what it declares into one entry.
bool isBomb(std::uint64_t declared, std::uint64_t size) { return declared > unpackLimit(size); }

std::uint64_t archiveSize(const fs::path& file) {
    std::error_code error;
    const std::uint64_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

void refuseBomb(const ZipArchive::Reader& archive, const fs::path& file) {
    const std::uint64_t size = archiveSize(file);
    const std::uint64_t declared = archive.declaredSize();
    if (!isBomb(declared, size))
        return;
    throw ZipArchiveError(fmt::format("The ZIP archive {} is refused: its {} bytes declare {} bytes of "
                                      "contents, more than 64 MiB plus {} times its size (a ZIP bomb).",
                                      file.string(), size, declared, unpackRatio));
}

void refuseBombEntry(const ZipArchive::Reader::FileSizes& entry) {
    if (!isBomb(entry.declared, entry.compressed))
        return;
    throw ZipArchiveError(fmt::format("The ZIP archive is refused: its entry {} declares {} bytes in {}, "
                                      "more than 64 MiB plus {} times its size (a ZIP bomb).",
                                      entry.name, entry.declared, entry.compressed, unpackRatio));
}

void requireFreeSpace(const fs::path& folder, std::uint64_t needed) {
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0)
        return;
    const std::uint64_t free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    if (needed > free)
        throw ZipArchiveError(
            fmt::format("The ZIP archive could not be unpacked: it needs {} bytes and the disk has {} free",
                        needed, free));
}

/// A name that stays one file in the resources folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

} // namespace

ZipService::ZipError::ZipError(Kind kind) : Error(describe(kind)), kind_(kind) {}

bool isPackageFolder(const fs::path& path) {
    static constexpr std::array<std::string_view, 9> extensions{
        ".app", ".appex", ".bundle", ".framework", ".plugin", ".kext", ".xpc", ".xcarchive", ".qlgenerator"};
    std::error_code error;
    if (!fs::is_directory(path, error))
        return false;
    const auto extension = path.filename().extension().string();
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

fs::path ZipService::zip(const fs::path& applicationURL) {
    const fs::path bundle = applicationURL.has_filename() ? applicationURL : applicationURL.parent_path();
    if (!isPackageFolder(bundle))
        throw ZipError(ZipError::Kind::invalidApplicationURL);
    const fs::path folder = TemporaryDirectory::createFolder(Uuid::random().toString());
    // The caller owns the archive and its folder: they outlive the process's temporary folder.
    TemporaryDirectory::handOut(folder);
    const fs::path archive = folder / bundle.filename().replace_extension("zip");
    ReclaimedPackage reclaimed(archive, true);
    ZipArchive::zipFolderKeepingParent(bundle, archive);
    reclaimed.keep();
    return archive;
}

bool ZipService::extractCheckedFile(const ZipArchive::Reader& archive, const fs::path& relative,
                                    const fs::path& target, std::uint64_t maximumSize) {
    const auto sizes = archive.fileSizes(relative);
    if (!sizes)
        return false;
    refuseBombEntry(*sizes);
    const std::uint64_t limit = std::min(maximumSize, unpackLimit(archiveSize(archive.path())));
    if (sizes->declared <= limit)
        requireFreeSpace(target.parent_path(), sizes->declared);
    return archive.extractFile(relative, target, limit);
}

void ZipService::unpackChecked(const fs::path& zipURL, const fs::path& destination) {
    // One reading of the directory serves the checks and the unpack.
    const ZipArchive::Reader archive(zipURL);
    refuseBomb(archive, zipURL);
    for (const auto& entry : archive.fileSizes())
        refuseBombEntry(entry);
    ZipArchive::unzip(archive, destination, unpackLimit(archiveSize(zipURL)));
}

BundleInfo ZipService::extractBundleInfo(const fs::path& zipURL) {
    const TemporaryFolder work;
    const ZipArchive::Reader archive(zipURL);
    refuseBomb(archive, zipURL);

    // Only what the bundle information needs is unpacked: the Info.plist and the icon it
    // names. An archive may declare far more than the disk holds.
    std::optional<std::string> app;
    for (const auto& name : archive.topLevelNames()) {
        if (fs::path(name).extension() == ".app") {
            app = name;
            break;
        }
    }
    if (!app)
        throw ZipError(ZipError::Kind::noAppFound);
    if (!archive.isFolder(*app))
        throw ZipError(ZipError::Kind::invalidBundle);

    const fs::path bundle = work.path() / *app;
    fs::create_directories(bundle / "Contents");
    extractCheckedFile(archive, fs::path(*app) / "Contents/Info.plist", bundle / "Contents/Info.plist",
                       BundleInfo::maximumInfoPlistBytes);
    const auto icon = declaredIconName(bundle);
    if (icon && isPlainName(*icon)) {
        const fs::path resources = fs::path("Contents/Resources") / (*icon + ".icns");
        fs::create_directories(bundle / resources.parent_path());
        extractCheckedFile(archive, fs::path(*app) / resources, bundle / resources,
                           BundleInfo::maximumIconBytes);
    }

    BundleInfo info = BundleInfo::read(Url::fromFilePath(bundle.string(), true));
    if (info.appIcon) {
        const fs::path copy = TemporaryDirectory::path() / (Uuid::random().toString() + ".icns");
        std::error_code ignored;
        if (const auto extracted = info.appIcon->filePath())
            fs::rename(*extracted, copy, ignored);
        info.appIcon = Url::fromFilePath(copy.string());
    }
    return info;
}

} // namespace tarvo
