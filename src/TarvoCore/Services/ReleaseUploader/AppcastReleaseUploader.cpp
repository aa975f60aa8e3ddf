#include "TarvoCore/Services/ReleaseUploader/AppcastReleaseUploader.hpp"

#include "Appcast/AppcastEditor.hpp"
#include "Platform/Crypto.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "Platform/Log.hpp"
#include "Platform/Utf8.hpp"
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseRepository.hpp"
#include "TarvoCore/Services/ReleaseRepository/PackageCleanup.hpp"
#include "TarvoCore/Services/ReleaseUploader/PackageFile.hpp"
#include "TarvoCore/Services/ReleaseUploader/S3Uploader.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <limits>
#include <utility>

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

/// The text with its control characters spelled out, for a message about them.
std::string shownWithControls(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7f ? fmt::format("\\x{:02X}", byte) : std::string(1, c);
    }
    return shown;
}

/// The appcast, the package's name and its public address cannot carry control characters:
/// found only when the feed is edited, after the package is stored, they are refused first.
void requireNoControls(const std::string& text, const char* what) {
    if (std::any_of(text.begin(), text.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7f;
        }))
        throw Error(
            fmt::format("The bundle's {} \"{}\" holds a control character, which an appcast cannot carry.",
                        what, shownWithControls(text)));
}

std::string versionedFilename(const std::string& name, const std::string& versionString, std::int64_t version,
                              const std::string& extension) {
    return name + "-" + versionString + "-" + std::to_string(version) + "." + extension;
}

std::string versionedFilename(const BundleInfo& bundleInfo, const std::string& extension) {
    return versionedFilename(bundleInfo.name, bundleInfo.versionString, bundleInfo.version, extension);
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

/// Whether `listed`, read from a feed, is `item` as this upload wrote it: the same build with
/// this package, its signature, its date and its channel, not an older item of the build.
bool isThisUpload(const AppcastItem& listed, const AppcastItem& item) {
    using std::chrono::floor;
    using std::chrono::seconds;
    return listed.version == item.version && listed.shortVersionString == item.shortVersionString &&
           withoutQuery(listed.enclosureURL) == withoutQuery(item.enclosureURL) &&
           listed.enclosureLength == item.enclosureLength && listed.edSignature == item.edSignature &&
           floor<seconds>(listed.pubDate) == floor<seconds>(item.pubDate) && listed.channel == item.channel &&
           listed.isPublished == item.isPublished;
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

std::string AppcastReleaseUploader::outcomeUnknownText(const std::string& cause, const BundleInfo& bundleInfo,
                                                       const std::string& filename) const {
    return fmt::format("{} Whether the appcast lists build {} ({}) is not known: the release may be live, so "
                       "its package {} was kept. Look for build {} in {} - if it is there, the release is "
                       "out; if not, release it again.",
                       cause, bundleInfo.version, bundleInfo.versionString, filename, bundleInfo.version,
                       app_.appcastURL().text());
}

std::string AppcastReleaseUploader::latestCopyNotMadeText(const std::string& filename,
                                                          const std::string& latest) const {
    const std::optional<std::string> command = storage_->copyCommand(filename, latest);
    return fmt::format(" If the build is there, its copy {} behind the app's download link was not updated{}",
                       latest, command ? ": make it with: " + *command : ".");
}

bool AppcastReleaseUploader::namesPackage(const std::vector<AppcastItem>& items,
                                          const std::string& filename) const {
    const std::string packageURL = withoutQuery(storage_->binaryURL(filename));
    return std::any_of(items.begin(), items.end(), [&](const AppcastItem& item) {
        return withoutQuery(item.enclosureURL) == packageURL;
    });
}

struct AppcastReleaseUploader::CheckedFeed {
    std::string bytes;
    AppcastEditor::Parsed parsed;
};

AppcastItem AppcastReleaseUploader::itemFor(const BundleInfo& bundleInfo,
                                            const ReleaseConfiguration& configuration) const {
    return AppcastItem{
        .title = bundleInfo.versionDescription(),
        .pubDate = std::chrono::system_clock::now(),
        .releaseNotes = configuration.releaseNotes,
        .enclosureURL = publicBaseURL_,
        .enclosureLength = 0,
        .version = bundleInfo.version,
        .shortVersionString = bundleInfo.versionString,
        .minimumSystemVersion = bundleInfo.minimumSystemVersion,
        .edSignature = "",
        .channel = configuration.channel,
        .isPhasedRollout = configuration.isPhasedRollout,
        .isCritical = configuration.isCritical,
        .isPublished = configuration.isPublished,
    };
}

std::uint64_t AppcastReleaseUploader::itemBound(const AppcastEditor& editor, const BundleInfo& bundleInfo,
                                                const ReleaseConfiguration& configuration,
                                                const std::string& filename) const {
    AppcastItem item = itemFor(bundleInfo, configuration);
    item.enclosureURL = storage_->binaryURL(filename);
    item.enclosureLength = std::numeric_limits<std::int64_t>::max();
    // An Ed25519 signature is 64 bytes, 88 characters of Base64; room is left for twice that.
    item.edSignature = std::string(176, 'A');
    const std::string alone = editor.upsertItem(item, std::nullopt);
    const std::string without = editor.deleteItem(0, editor.parse(std::string_view(alone)));
    return alone.size() - std::min(alone.size(), without.size());
}

AppcastReleaseUploader::Checked AppcastReleaseUploader::checkFeed(const std::string& filename,
                                                                  const BundleInfo& bundleInfo,
                                                                  const ReleaseConfiguration& configuration) {
    const AppcastEditor editor(app_.name(), publicBaseURL_, shouldUseCacheBuster_, app_.appcastURL());
    Checked checked{.filename = filename};
    checkedFeed_.reset();
    if (std::optional<std::string> feed = storage_->downloadAppcast()) {
        AppcastEditor::Parsed parsed = editor.parse(std::string_view(*feed));
        checked.referenced = namesPackage(parsed.items(), filename);
        // Refused only at the feed write, the release would have been packaged, signed and
        // stored for nothing.
        storage_->refuseFeedOfSize(feed->size() + itemBound(editor, bundleInfo, configuration, filename));
        checkedFeed_ = std::make_shared<CheckedFeed>(CheckedFeed{std::move(*feed), std::move(parsed)});
    }
    checked.stored = storage_->binaryVersion(filename);
    // The feed names each package with its length and signature: a new package under a name the
    // feed already serves would leave that item describing bytes that are gone, and a failure
    // before the feed is rewritten would leave it so for good.
    if (checked.referenced && checked.stored)
        throw AppcastStorageError::uploadFailed(
            fmt::format("{} is already published and the appcast points to it. Release a new build number, "
                        "or delete that release first.",
                        filename));
    checked_ = checked;
    return checked;
}

AppcastEditor::Parsed AppcastReleaseUploader::parseForEdit(const AppcastEditor& editor,
                                                           const std::optional<std::string>& current) {
    // The same bytes parse alike: a large feed is parsed once per release, not twice.
    if (const std::shared_ptr<CheckedFeed> checked = std::exchange(checkedFeed_, nullptr);
        checked && current && checked->bytes == *current)
        return std::move(checked->parsed);
    return editor.parse(current ? std::optional<std::string_view>(*current) : std::nullopt);
}

void AppcastReleaseUploader::preflightCheck(const BundleInfo& bundleInfo) {
    requirePlainName(bundleInfo.name, "name");
    requirePlainName(bundleInfo.versionString, "version");
    requireNoControls(bundleInfo.name, "name");
    requireNoControls(bundleInfo.versionString, "version");
    requireNoControls(bundleInfo.minimumSystemVersion, "minimum system version");
    if (bundleInfo.identifier.empty())
        throw Error("The bundle has no bundle identifier (CFBundleIdentifier is empty).");
    requireNoControls(bundleInfo.identifier, "bundle identifier");
    // The appcast's lock is taken only once the package is stored: a folder it cannot be made
    // in fails here, before any work.
    storage_->checkAppcastLock();
}

void AppcastReleaseUploader::checkBeforePackaging(const BundleInfo& bundleInfo, const std::string& extension,
                                                  const ReleaseConfiguration& configuration) {
    preflightCheck(bundleInfo);
    (void)checkFeed(versionedFilename(bundleInfo, extension), bundleInfo, configuration);
}

std::optional<AppcastStorageProvider::StoredBinary>
AppcastReleaseUploader::storePackage(const std::filesystem::path& fileURL, const std::string& filename,
                                     const std::string& contentType, const Checked& checked,
                                     const BundleInfo& bundleInfo) {
    if (!checked.stored)
        return storage_->uploadBinaryIfUnchanged(fileURL, filename, contentType, checked.stored);
    // The package the check found stored was named by no item then; another run of this build
    // may have listed it since (its feed write came after this run's check). Written over now,
    // that run's item would describe bytes that are gone, though it was told as released: the
    // feed is looked at again, and the package stored, while no other writer of this computer
    // can write the feed.
    std::optional<AppcastStorageProvider::StoredBinary> stored;
    storage_->underAppcastLock([&] {
        const AppcastEditor editor(app_.name(), publicBaseURL_, shouldUseCacheBuster_, app_.appcastURL());
        if (const std::optional<std::string> feed = storage_->downloadAppcast();
            feed && namesPackage(editor.parseItems(*feed), filename))
            throw AppcastStorageError::uploadFailed(fmt::format(
                "build {} was released by another run while this one ran: the appcast names {} now; this run "
                "changed nothing. Look for build {} in {}.",
                bundleInfo.version, filename, bundleInfo.version, app_.appcastURL().text()));
        stored = storage_->uploadBinaryIfUnchanged(fileURL, filename, contentType, checked.stored);
    });
    return stored;
}

UploadResult AppcastReleaseUploader::upload(const std::filesystem::path& fileURL,
                                            const BundleInfo& bundleInfo, const std::string& signature,
                                            const ReleaseConfiguration& configuration) {
    preflightCheck(bundleInfo);
    const std::int64_t fileSize = packageFileSize(fileURL);
    const std::string extension = extensionOf(fileURL);
    const std::string contentType = extension == "dmg" ? "application/x-apple-diskimage" : "application/zip";
    const std::string filename = versionedFilename(bundleInfo, extension);

    // The feed was read before the packaging, for this package's name; else it is read now.
    std::optional<Checked> earlier = std::exchange(checked_, std::nullopt);
    const Checked checked =
        earlier && earlier->filename == filename ? *earlier : checkFeed(filename, bundleInfo, configuration);
    checked_.reset();
    const AppcastEditor editor(app_.name(), publicBaseURL_, shouldUseCacheBuster_, app_.appcastURL());
    AppcastItem item = itemFor(bundleInfo, configuration);
    item.enclosureLength = fileSize;
    item.edSignature = signature;
    // Stored only over what the check saw there: another run of this build that stored its
    // package meanwhile keeps it, and the feed never describes bytes other than its link's.
    std::optional<AppcastStorageProvider::StoredBinary> stored;
    try {
        stored = storePackage(fileURL, filename, contentType, checked, bundleInfo);
    } catch (const AppcastStorageError&) {
        // Refused before anything was sent.
        throw;
    } catch (...) {
        // The package may be stored though no answer said so (a signal, a cut connection).
        // Nothing names it yet: when it holds this run's bytes, it goes again.
        takeBackPackage(fileURL, filename);
        throw;
    }
    if (!stored)
        throw AppcastStorageError::uploadFailed(fmt::format(
            "{} was stored by another release of build {} while this one ran; this run changed nothing. "
            "Once that release is done, look for build {} in {}.",
            filename, bundleInfo.version, bundleInfo.version, app_.appcastURL().text()));
    const Url packageURL = stored->url;
    item.enclosureURL = packageURL;
    // What tells this run's bytes from another run's under the same name.
    const std::string ours = stored->version ? *stored->version : S3Uploader::singlePartTag(fileURL);
    // Set when the package no longer holds this run's bytes: it is another run's then.
    bool replacedByAnother = false;

    const FixedName fixed{bundleInfo.name, extension};
    // What the fixed-name copy follows: the feed as written (whether this build is its newest
    // stable one), or the items of the feed as last read when it was not the one written.
    bool newestWhenWritten = false;
    std::optional<std::vector<AppcastItem>> read;
    std::optional<std::int64_t> copiedBuild;
    std::optional<LatestCopyFailure> copyFailure;
    // Merged into the feed as it is at the time of writing, so that a release made meanwhile
    // (another CI job) keeps its item.
    try {
        storage_->updateAppcast({
            .apply =
                [&](const std::optional<std::string>& current) {
                    AppcastEditor::Parsed parsed = parseForEdit(editor, current);
                    // The item describes this run's bytes: written only while they are the ones stored
                    // under its link. Another release of this build that stored its package since
                    // keeps it and its item; an item of another run whose bytes these replaced is
                    // replaced by the upsert.
                    const std::optional<std::string> now = storage_->binaryVersion(filename);
                    if (!now || (!now->empty() && *now != ours)) {
                        replacedByAnother = now.has_value();
                        throw AppcastStorageError::uploadFailed(
                            fmt::format("{} was {} by another release of build {} while this one ran; this "
                                        "run changed nothing "
                                        "in the appcast.",
                                        filename, now ? "replaced" : "deleted", bundleInfo.version));
                    }
                    // The upsert replaces the items of this build: only the others can be newer.
                    newestWhenWritten = isNewestStableBuild(item, parsed.items());
                    read.reset();
                    return encodedFeed(editor.upsertItem(item, std::move(parsed)));
                },
            .holds =
                [&](const std::string& stored) {
                    read = editor.parseItems(stored);
                    return std::any_of(read->begin(), read->end(),
                                       [&](const AppcastItem& listed) { return isThisUpload(listed, item); });
                },
            // Decided and made while this feed's lock is held, so another release on this computer
            // cannot slip its copy in between; the read-back that follows catches one elsewhere.
            .afterWrite =
                [&] {
                    // Another run of this build that looked at the bucket before this write may
                    // have stored its bytes since the look before it: the item written then no
                    // longer describes them, and that run's own write takes its place.
                    replacedByAnother = storedByAnother(filename, ours);
                    if (replacedByAnother)
                        return;
                    if (!(read ? isNewestStableBuild(item, *read) : newestWhenWritten))
                        return;
                    copiedBuild = item.version;
                    copyFailure = makeLatestCopy(filename, fixed);
                },
            .abandon =
                [&] {
                    // Nothing names the package now: it goes, and the stable link goes back to what
                    // the feed serves. Once another release's item names it, it is that one's.
                    if (replacedByAnother)
                        return;
                    // Run under the feed's lock: what the feed names now stays so while it looks.
                    if (const auto key =
                            AppcastReleaseRepository::extractBinaryKey(packageURL, publicBaseURL_))
                        (void)deletePackageIfOursAndUnnamed(*storage_, *key, ours, publicBaseURL_);
                    if (copiedBuild && read) {
                        std::erase_if(*read,
                                      [&](const AppcastItem& listed) { return isThisUpload(listed, item); });
                        settleLatestCopy(editor, std::move(*read), fixed, std::nullopt);
                    }
                },
        });
    } catch (const AppcastOutcomeUnknown& unknown) {
        std::string text = outcomeUnknownText(unknown.what(), bundleInfo, filename);
        // Made only once the write is known to be in the feed: a release that is out after all
        // would leave the download link on the build before, and a rerun is refused as published.
        if (newestWhenWritten && !copiedBuild)
            text += latestCopyNotMadeText(filename, fixed.filename());
        throw AppcastOutcomeUnknown(text);
    }
    if (replacedByAnother)
        throw AppcastStorageError::uploadFailed(fmt::format(
            "{} was replaced by another release of build {} while this one ran; that release's item takes "
            "this one's place in the appcast. Once that release is done, look for build {} in {}.",
            filename, bundleInfo.version, bundleInfo.version, app_.appcastURL().text()));

    // The feed has no identifiers; this upload's release gets a fresh one, not the derived one.
    Release release = AppcastReleaseRepository::releaseFrom(item);
    release.id = Uuid::random();
    UploadResult result{
        .downloadURL = packageURL, .fileSize = fileSize, .release = std::move(release), .app = app_};
    // Once the feed is written the release is out, and a failed copy is told as that, not as a
    // failed release.
    result.latestCopyFailure = std::move(copyFailure);
    // A feed read back as written needs no look: nobody wrote after this run.
    if (copiedBuild && !result.latestCopyFailure && read)
        settleLatestCopy(editor, std::move(*read), fixed, copiedBuild);
    return result;
}

bool AppcastReleaseUploader::storedByAnother(const std::string& filename, const std::string& ours) {
    try {
        const std::optional<std::string> now = storage_->binaryVersion(filename);
        return now && !now->empty() && *now != ours;
    } catch (const std::exception& failure) {
        // The write is in the feed: without a look, it stands as this run's.
        Log("upload").info("The package {} could not be looked at after the appcast write: {}", filename,
                           failure.what());
        return false;
    }
}

void AppcastReleaseUploader::takeBackPackage(const std::filesystem::path& fileURL,
                                             const std::string& filename) {
    const interruptCleanup::InterruptionShield cleanup;
    try {
        if (const auto key =
                AppcastReleaseRepository::extractBinaryKey(storage_->binaryURL(filename), publicBaseURL_))
            (void)deletePackageIfOursAndUnnamedUnderLock(*storage_, *key, S3Uploader::singlePartTag(fileURL),
                                                         publicBaseURL_);
    } catch (const std::exception& failure) {
        Log("upload").info("The package {} could not be taken back: {}", filename, failure.what());
    }
}

std::optional<LatestCopyFailure> AppcastReleaseUploader::makeLatestCopy(const std::string& filename,
                                                                        const FixedName& fixed) {
    const std::string latest = fixed.filename();
    // After a signal the run ends as soon as the release is out; the copy is left to the user.
    if (interruptCleanup::requestedInterruption() != 0)
        return LatestCopyFailure{filename, latest, "the release was interrupted before the copy was made."};
    try {
        // Once sent, the copy is a change the download link shows: it runs to its answer, so
        // that what is told of it is what happened.
        const interruptCleanup::InterruptionShield shield;
        storage_->copyToLatest(filename, latest);
    } catch (const std::exception& failure) {
        return LatestCopyFailure{filename, latest, failure.what()};
    }
    return std::nullopt;
}

void AppcastReleaseUploader::settleLatestCopy(const AppcastEditor& editor, std::vector<AppcastItem> items,
                                              const FixedName& fixed, std::optional<std::int64_t> copied) {
    // Another release that wrote the feed after this one may have made its copy before this
    // one's landed: the fixed name then serves the lower build. The feed read after the copy
    // says which build it must serve; that one is copied again and the feed read again, until
    // the last copy made is the feed's newest build.
    for (int round = 0; round < 5 && interruptCleanup::requestedInterruption() == 0; ++round) {
        const AppcastItem* newest = nullptr;
        for (const AppcastItem& item : items)
            if (!item.channel && item.isPublished && (!newest || item.version > newest->version))
                newest = &item;
        if (!newest || newest->version == copied)
            return;
        const std::string source =
            versionedFilename(fixed.bundleName, newest->shortVersionString, newest->version, fixed.extension);
        // A build packaged otherwise, or stored elsewhere, has no copy under this name.
        if (withoutQuery(storage_->binaryURL(source)) != withoutQuery(newest->enclosureURL))
            return;
        try {
            storage_->copyToLatest(source, fixed.filename());
            copied = newest->version;
            const std::optional<std::string> feed = storage_->downloadAppcast();
            if (!feed)
                return;
            items = editor.parseItems(*feed);
        } catch (const std::exception& failure) {
            Log("upload").info("The fixed-name copy could not be set to build {}: {}", newest->version,
                               failure.what());
            return;
        }
    }
}

} // namespace tarvo
