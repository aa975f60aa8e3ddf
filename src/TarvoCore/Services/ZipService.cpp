#include "TarvoCore/Services/ZipService.hpp"

#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoCore/Services/ZipArchive.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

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

// Far above any real icon; an archive may claim anything.
constexpr std::uint64_t maximumIconFile = 64 << 20;

// An archive is refused as a bomb when it declares both more than this many times its own
// size and more than this much in all: real bundles compress far less, and small archives
// of any ratio cost nothing to look into.
constexpr std::uint64_t bombRatio = 100;
constexpr std::uint64_t bombSize = std::uint64_t(1) << 30;

void refuseBomb(const ZipArchive::Reader& archive, const fs::path& file) {
    std::error_code error;
    const std::uint64_t size = fs::file_size(file, error);
    const std::uint64_t declared = archive.declaredSize();
    if (error || declared <= bombSize || declared / bombRatio <= size)
        return;
    throw ZipArchiveError(fmt::format("The ZIP archive {} is refused: its {} bytes declare {} bytes of "
                                      "contents, more than {} times its size (a ZIP bomb).",
                                      file.string(), size, declared, bombRatio));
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
        archive.extractFile(fs::path(*app) / resources, bundle / resources, maximumIconFile);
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
