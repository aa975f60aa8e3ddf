#include "TarvoCore/Services/ReleaseUploader/AppcastReleaseUploader.hpp"

#include "Appcast/AppcastEditor.hpp"
#include "Platform/Utf8.hpp"
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseRepository.hpp"
#include "TarvoCore/Services/ReleaseUploader/PackageFile.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"

#include <fmt/format.h>

#include <chrono>

namespace tarvo {

namespace {

/// The extension as written, without the dot; "" for none.
std::string extensionOf(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

/// The bundle's name and version text come from the user's Info.plist and become object names
/// beside the appcast: a "/" would place the package, or its fixed-name copy, elsewhere in the
/// bucket, and ".." segments in its public address would point at other objects.
void requirePlainName(const std::string& text, const char* what) {
    if (text.find('/') != std::string::npos)
        throw Error(fmt::format("The bundle's {} \"{}\" cannot be part of a file name: it contains \"/\".",
                                what, text));
}

const std::string& encodedFeed(const std::string& xml) {
    if (!utf8::isValid(xml))
        throw AppcastStorageError::uploadFailed("Failed to encode appcast XML");
    return xml;
}

} // namespace

AppcastReleaseUploader::AppcastReleaseUploader(App app, std::shared_ptr<AppcastStorageProvider> storage,
                                               Url publicBaseURL, bool shouldUseCacheBuster)
    : app_(std::move(app)), publicBaseURL_(std::move(publicBaseURL)),
      shouldUseCacheBuster_(shouldUseCacheBuster), storage_(std::move(storage)) {}

UploadResult AppcastReleaseUploader::upload(const std::filesystem::path& fileURL,
                                            const BundleInfo& bundleInfo, const std::string& signature,
                                            const ReleaseConfiguration& configuration) {
    requirePlainName(bundleInfo.name, "name");
    requirePlainName(bundleInfo.versionString, "version");
    const std::int64_t fileSize = packageFileSize(fileURL);
    const std::string extension = extensionOf(fileURL);
    const std::string contentType = extension == "dmg" ? "application/x-apple-diskimage" : "application/zip";
    const std::string filename = bundleInfo.name + "-" + bundleInfo.versionString + "-" +
                                 std::to_string(bundleInfo.version) + "." + extension;

    // The feed is read and the item tried in it before anything is stored: a feed the editor
    // cannot use must not leave a package behind that it does not list.
    const std::optional<std::string> feed = storage_->downloadAppcast();
    const std::optional<std::string_view> feedBytes =
        feed ? std::optional<std::string_view>(*feed) : std::optional<std::string_view>();
    AppcastItem item{
        .title = bundleInfo.versionDescription(),
        .pubDate = std::chrono::system_clock::now(),
        .releaseNotes = configuration.releaseNotes,
        .enclosureURL = publicBaseURL_,
        .enclosureLength = fileSize,
        .version = bundleInfo.version,
        .shortVersionString = bundleInfo.versionString,
        .minimumSystemVersion = bundleInfo.minimumSystemVersion,
        .edSignature = signature,
        .channel = configuration.channel,
        .isPhasedRollout = configuration.isPhasedRollout,
        .isCritical = configuration.isCritical,
        .isPublished = configuration.isPublished,
    };
    const AppcastEditor editor(app_.name(), publicBaseURL_, shouldUseCacheBuster_);
    encodedFeed(editor.upsertItem(item, feedBytes));

    const Url packageURL = storage_->uploadBinary(fileURL, filename, contentType);
    item.enclosureURL = packageURL;
    storage_->uploadAppcast(encodedFeed(editor.upsertItem(item, feedBytes)));
    // The fixed name serves the newest build the feed lists, so it follows the feed, never
    // leads it: a failed feed write leaves it on the build before.
    if (!configuration.channel && configuration.isPublished)
        storage_->copyToLatest(filename, bundleInfo.name + "." + extension);

    // The feed has no identifiers; this upload's release gets a fresh one, not the derived one.
    Release release = AppcastReleaseRepository::releaseFrom(item);
    release.id = Uuid::random();
    return UploadResult{
        .downloadURL = packageURL, .fileSize = fileSize, .release = std::move(release), .app = app_};
}

} // namespace tarvo
