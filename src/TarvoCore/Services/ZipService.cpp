#include "TarvoCore/Services/ZipService.hpp"

#include "TarvoCore/Services/TemporaryName.hpp"
#include "TarvoCore/Services/ZipArchive.hpp"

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

/// Removes the work folder when the operation ends, however it ends.
class WorkFolder {
public:
    explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
    ~WorkFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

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
    const fs::path folder = newTemporaryPath();
    fs::create_directories(folder);
    const fs::path archive = folder / bundle.filename().replace_extension("zip");
    ZipArchive::zipFolderKeepingParent(bundle, archive);
    return archive;
}

BundleInfo ZipService::extractBundleInfo(const fs::path& zipURL) {
    const WorkFolder work(newTemporaryPath());
    fs::create_directories(work.path());
    ZipArchive::unzip(zipURL, work.path());

    std::optional<fs::path> app;
    for (const auto& entry : fs::directory_iterator(work.path())) {
        if (entry.path().extension() == ".app") {
            app = entry.path();
            break;
        }
    }
    if (!app)
        throw ZipError(ZipError::Kind::noAppFound);
    if (!fs::is_directory(*app))
        throw ZipError(ZipError::Kind::invalidBundle);

    BundleInfo info = BundleInfo::read(Url::fromFilePath(app->string(), true));
    if (info.appIcon) {
        const fs::path copy = newTemporaryPath(".icns");
        std::error_code ignored;
        if (const auto icon = info.appIcon->filePath())
            fs::copy_file(*icon, copy, ignored);
        info.appIcon = Url::fromFilePath(copy.string());
    }
    return info;
}

} // namespace tarvo
