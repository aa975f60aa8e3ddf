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

// An archive is refused as a bomb when it declares both more than this many times its own
// size and more than this much in all: real bundles compress far less, and small archives
// of any ratio cost nothing to look into.
constexpr std::uint64_t bombRatio = 100;
constexpr std::uint64_t bombSize = std::uint64_t(1) << 30;

// One entry is held to a smaller floor: an executable or signature that packs more than this
// a hundredfold is no build output, and the check would write all of it before looking.
constexpr std::uint64_t entryBombSize = std::uint64_t(64) << 20;

bool isBomb(std::uint64_t declared, std::uint64_t size, std::uint64_t floor = bombSize) {
    return declared > floor && declared / bombRatio > size;
}

void refuseBomb(const ZipArchive::Reader& archive, const fs::path& file) {
    std::error_code error;
    const std::uint64_t size = fs::file_size(file, error);
    const std::uint64_t declared = archive.declaredSize();
    if (error || !isBomb(declared, size))
        return;
    throw ZipArchiveError(fmt::format("The ZIP archive {} is refused: its {} bytes declare {} bytes of "
                                      "contents, more than {} times its size (a ZIP bomb).",
                                      file.string(), size, declared, bombRatio));
}

/// The same rule for one entry, against what the entry takes in the archive: an archive that
/// passes as a whole may still pack most of what it declares into one entry.
void refuseBombEntry(const ZipArchive::Reader::FileSizes& entry) {
    if (!isBomb(entry.declared, entry.compressed, entryBombSize))
        return;
    throw ZipArchiveError(fmt::format("The ZIP archive is refused: its entry {} declares {} bytes in {}, "
                                      "more than {} times its size (a ZIP bomb).",
                                      entry.name, entry.declared, entry.compressed, bombRatio));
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
    if (sizes->declared <= maximumSize)
        requireFreeSpace(target.parent_path(), sizes->declared);
    return archive.extractFile(relative, target, maximumSize);
}

void ZipService::unpackChecked(const fs::path& zipURL, const fs::path& destination) {
    {
        const ZipArchive::Reader archive(zipURL);
        refuseBomb(archive, zipURL);
        for (const auto& entry : archive.fileSizes())
            refuseBombEntry(entry);
    }
    ZipArchive::unzip(zipURL, destination);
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
    archive.extractFile(fs::path(*app) / "Contents/Info.plist", bundle / "Contents/Info.plist",
                        BundleInfo::maximumInfoPlistBytes);
    const auto icon = declaredIconName(bundle);
    if (icon && isPlainName(*icon)) {
        const fs::path resources = fs::path("Contents/Resources") / (*icon + ".icns");
        fs::create_directories(bundle / resources.parent_path());
        archive.extractFile(fs::path(*app) / resources, bundle / resources, BundleInfo::maximumIconBytes);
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
