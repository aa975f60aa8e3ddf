/*
 * Turns a file or an Xcode archive into an ImportedBundle that pairs the app's bundle information
 * with its source. importBundle() chooses by extension: disk images and ZIPs go to their own
 * services, and whatever else opens as a bundle is read in place. importArchive() first locates
 * the app inside the archive and confirms it stays there. Both check for merged names before
 * reading a bundle directly.
 */
#include "TarvoCore/Services/BundleImportService.hpp"

#include "Platform/MergedNames.hpp"
#include "TarvoCore/Services/AppBundle.hpp"
#include "TarvoCore/Services/DMGService.hpp"
#include "TarvoCore/Services/ZipService.hpp"
#include "TarvoNotarization/ArchiveExporter.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace tarvo {
namespace fs = std::filesystem;

namespace {

std::string lowerCasedExtension(const fs::path& file) {
    std::string extension = Url::fromFilePath(file.string()).pathExtension();
    // Lower-casing lets "App.DMG" match "dmg" below; std::tolower needs an unsigned char, since a
    // negative char value is undefined behaviour.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

Url folderURL(const fs::path& folder) { return Url::fromFilePath(folder.string(), true); }

// The archive's Info.plist picks the app's path; a link must not lead from there to an app
// elsewhere on the disk.
bool staysInside(const fs::path& item, const fs::path& folder) {
    std::error_code error;
    const auto root = fs::canonical(folder, error);
    // Both paths are resolved through their links before comparing, and a failure of either call
    // counts as outside.
    const auto target = error ? fs::path() : fs::canonical(item, error);
    if (error)
        return false;
    // For the folder /b/A.xcarchive and an app linked to /c/X.app this gives ../../c/X.app, whose
    // first component ".." means outside.
    const auto relative = target.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

BundleImportService::ImportError
BundleImportService::ImportError::unsupportedFormat(const std::string& extension) {
    return {Kind::unsupportedFormat, "Unsupported format: " + extension, extension};
}

BundleImportService::ImportError
BundleImportService::ImportError::appNotFoundInArchive(const fs::path& archive) {
    return {Kind::appNotFoundInArchive, "No app found in archive at " + archive.string(), archive.string()};
}

BundleImportService::ImportError BundleImportService::ImportError::invalidBundle() {
    return {Kind::invalidBundle, "Invalid app bundle"};
}

ImportedBundle BundleImportService::importBundle(const fs::path& file) {
    const std::string extension = lowerCasedExtension(file);
    if (extension == "dmg")
        return {ImportedBundle::Dmg{DMGService::extractBundleInfo(file), Url::fromFilePath(file.string())}};
    if (extension == "zip")
        return {ImportedBundle::Zip{ZipService::extractBundleInfo(file), Url::fromFilePath(file.string())}};
    if (!canOpenAsBundle(file)) {
        // A path named .app has the right format but unusable content, so it gets a different
        // error from an unknown extension.
        if (extension == "app")
            throw ImportError::invalidBundle();
        throw ImportError::unsupportedFormat(extension);
    }
    // Refused before anything is read from it: which of two merged names a Mac keeps is not the
    // one read here.
    refuseMergedNamesIn(file);
    return {ImportedBundle::App{BundleInfo::read(folderURL(file))}};
}

ImportedBundle BundleImportService::importArchive(const fs::path& archive) {
    const fs::path app = ArchiveExporter::appURL(archive);
    // Runs before anything is read from the app, so a link leading out is reported as no app
    // found.
    if (!canOpenAsBundle(app) || !staysInside(app, archive))
        throw ImportError::appNotFoundInArchive(archive);
    refuseMergedNamesIn(app);
    return {ImportedBundle::ArchivedApp{BundleInfo::read(folderURL(app)), folderURL(archive)}};
}

} // namespace tarvo
