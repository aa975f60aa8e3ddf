#include "TarvoCore/Services/ReleaseUploader/AppcastReleaseUploader.hpp"

#include "Appcast/AppcastEditor.hpp"
#include "Platform/Utf8.hpp"
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseRepository.hpp"
#include "TarvoCore/Services/ReleaseUploader/PackageFile.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"

#include <fmt/format.h>

#include <algorithm>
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

std::string versionedFilename(const BundleInfo& bundleInfo, const std::string& extension) {
    return bundleInfo.name + "-" + bundleInfo.versionString + "-" + std::to_string(bundleInfo.version) + "." +
           extension;
}

/// Whether `item` is the build that the fixed-name copy serves: published on the default
/// channel, and no other such build in the feed is higher. Releasing an older build again must
/// not turn the stable download link back to it.
bool isNewestStableBuild(const AppcastItem& item, const std::vector<AppcastItem>& feed) {
    const auto stable = [](const AppcastItem& candidate) {
        return !candidate.channel && candidate.isPublished;
    };
    if (!stable(item))
        return false;
    return std::none_of(feed.begin(), feed.end(), [&](const AppcastItem& other) {
        return stable(other) && other.version > item.version;
    });
}

/// The address without a cache-busting query or a fragment: the object is the same.
std::string withoutQuery(const Url& url) { return url.text().substr(0, url.text().find_first_of("?#")); }

/// Whether `feed` lists `item`'s build with its package.
bool listsItem(const AppcastEditor& editor, const std::string& feed, const AppcastItem& item) {
    const auto items = editor.parseItems(feed);
    return std::any_of(items.begin(), items.end(), [&](const AppcastItem& listed) {
        return listed.version == item.version && listed.shortVersionString == item.shortVersionString &&
               withoutQuery(listed.enclosureURL) == withoutQuery(item.enclosureURL);
    });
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

void AppcastReleaseUploader::refuseReplacingPublishedPackage(const AppcastEditor& editor,
                                                             const std::optional<std::string>& feed,
                                                             const std::string& filename) {
    // The feed names each package with its length and signature: a new package under a name the
    // feed already serves would leave that item describing bytes that are gone, and a failure
    // before the feed is rewritten would leave it so for good.
    if (!feed)
        return;
    const std::string packageURL = withoutQuery(storage_->binaryURL(filename));
    const auto items = editor.parseItems(*feed);
    const bool referenced = std::any_of(items.begin(), items.end(), [&](const AppcastItem& item) {
        return withoutQuery(item.enclosureURL) == packageURL;
    });
    if (referenced && storage_->binaryExists(filename))
        throw AppcastStorageError::uploadFailed(
            fmt::format("{} is already published and the appcast points to it. Release a new build number, "
                        "or delete that release first.",
                        filename));
}

void AppcastReleaseUploader::preflightCheck(const BundleInfo& bundleInfo) {
    requirePlainName(bundleInfo.name, "name");
    requirePlainName(bundleInfo.versionString, "version");
}

void AppcastReleaseUploader::checkBeforePackaging(const BundleInfo& bundleInfo,
                                                  const std::string& extension) {
    preflightCheck(bundleInfo);
    const AppcastEditor editor(app_.name(), publicBaseURL_, shouldUseCacheBuster_, app_.appcastURL());
    refuseReplacingPublishedPackage(editor, storage_->downloadAppcast(),
                                    versionedFilename(bundleInfo, extension));
}

UploadResult AppcastReleaseUploader::upload(const std::filesystem::path& fileURL,
                                            const BundleInfo& bundleInfo, const std::string& signature,
                                            const ReleaseConfiguration& configuration) {
    preflightCheck(bundleInfo);
    const std::int64_t fileSize = packageFileSize(fileURL);
    const std::string extension = extensionOf(fileURL);
    const std::string contentType = extension == "dmg" ? "application/x-apple-diskimage" : "application/zip";
    const std::string filename = versionedFilename(bundleInfo, extension);

    // The feed is read and the item tried in it before anything is stored: a feed the editor
    // cannot use must not leave a package behind that it does not list.
    const AppcastEditor editor(app_.name(), publicBaseURL_, shouldUseCacheBuster_, app_.appcastURL());
    const std::optional<std::string> feed = storage_->downloadAppcast();
    refuseReplacingPublishedPackage(editor, feed, filename);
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
    encodedFeed(editor.upsertItem(item, feedBytes));

    const Url packageURL = storage_->uploadBinary(fileURL, filename, contentType);
    item.enclosureURL = packageURL;
    // Merged into the feed as it is at the time of writing, so that a release made meanwhile
    // (another CI job) keeps its item.
    std::string written;
    storage_->updateAppcast(
        [&](const std::optional<std::string>& current) {
            written = encodedFeed(editor.upsertItem(item, current ? std::optional<std::string_view>(*current)
                                                                  : std::optional<std::string_view>()));
            return written;
        },
        [&](const std::string& stored) { return listsItem(editor, stored, item); });

    // The feed has no identifiers; this upload's release gets a fresh one, not the derived one.
    Release release = AppcastReleaseRepository::releaseFrom(item);
    release.id = Uuid::random();
    UploadResult result{
        .downloadURL = packageURL, .fileSize = fileSize, .release = std::move(release), .app = app_};
    // The fixed name serves the newest build the feed lists, so it follows the feed, never
    // leads it: a failed feed write leaves it on the build before. Once the feed is written
    // the release is out, and a failed copy is told as that, not as a failed release.
    if (isNewestStableBuild(item, editor.parseItems(written))) {
        const std::string latest = bundleInfo.name + "." + extension;
        try {
            storage_->copyToLatest(filename, latest);
        } catch (const std::exception& failure) {
            result.latestCopyFailure = LatestCopyFailure{filename, latest, failure.what()};
        }
    }
    return result;
}

} // namespace tarvo
