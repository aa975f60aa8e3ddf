#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseRepository.hpp"

#include "Appcast/AppcastEditorError.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "Platform/Log.hpp"
#include "Platform/Utf8.hpp"
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseID.hpp"
#include "TarvoCore/Services/ReleaseRepository/PackageCleanup.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseRepositoryError.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo {

namespace {

std::optional<AppcastItem> firstMatch(const std::vector<AppcastItem>& items, const Release& release) {
    auto found = std::find_if(items.begin(), items.end(), [&](const AppcastItem& item) {
        return item.version == release.bundleVersion &&
               item.shortVersionString == release.bundleVersionString;
    });
    return found == items.end() ? std::nullopt : std::optional(*found);
}

} // namespace

AppcastReleaseRepository::AppcastReleaseRepository(App app, std::shared_ptr<AppcastStorageProvider> storage,
                                                   Url publicBaseURL)
    : app_(std::move(app)), publicBaseURL_(std::move(publicBaseURL)), storage_(std::move(storage)) {}

Release AppcastReleaseRepository::releaseFrom(const AppcastItem& item) {
    return Release{
        .id = AppcastReleaseID::make(item.version, item.shortVersionString),
        .title = item.title,
        .bundleVersion = item.version,
        .bundleVersionString = item.shortVersionString,
        .releaseNotes = item.releaseNotes,
        .minimumSystemVersion = item.minimumSystemVersion,
        .fileSize = item.enclosureLength,
        .downloadURL = item.enclosureURL,
        .channel = item.channel,
        .isPhasedRollout = item.isPhasedRollout,
        .isCritical = item.isCritical,
        .isPublished = item.isPublished,
        .createdAt = item.pubDate,
        .updatedAt = std::nullopt,
    };
}

std::vector<Release> AppcastReleaseRepository::list() {
    const std::optional<std::string> feed = storage_->downloadAppcast();
    if (!feed)
        return {};
    std::vector<Release> releases;
    for (const AppcastItem& item : makeEditor().parseItems(*feed))
        releases.push_back(releaseFrom(item));
    return releases;
}

Release AppcastReleaseRepository::update(const Release& release) {
    const AppcastEditor editor = makeEditor();
    // The feed as last made for this change: its item is the change as the feed holds it (the
    // notes as the editor writes them, say).
    std::optional<std::string> made;
    // Found again in the feed as it is at each write, so a change made meanwhile stays.
    try {
        writeAppcast(
            [&](const std::optional<std::string>& current) {
                AppcastEditor::Parsed parsed = parse(editor, current, release);
                const std::optional<AppcastItem> matched = firstMatch(parsed.items(), release);
                if (!matched)
                    throw ReleaseRepositoryError::releaseNotFound(release.bundleVersion,
                                                                  release.bundleVersionString);
                // Notes come back from the feed as its HTML; untouched, they are written back as
                // they were stored. Only edited notes are the user's Markdown.
                const auto notes = release.releaseNotes == matched->releaseNotes
                                       ? AppcastEditor::ReleaseNotes::asStored
                                       : AppcastEditor::ReleaseNotes::markdown;
                AppcastItem item = *matched;
                item.title = release.title;
                item.version = release.bundleVersion;
                item.shortVersionString = release.bundleVersionString;
                item.releaseNotes = release.releaseNotes;
                item.minimumSystemVersion = release.minimumSystemVersion;
                item.channel = release.channel;
                item.isPhasedRollout = release.isPhasedRollout;
                item.isCritical = release.isCritical;
                item.isPublished = release.isPublished;
                made = editor.upsertItem(item, std::move(parsed), notes);
                return *made;
            },
            [&](const std::string& stored) {
                // Every value the change sets must be there as this change writes it.
                const std::optional<AppcastItem> written = firstMatch(editor.parseItems(stored), release);
                const std::optional<AppcastItem> wanted =
                    made ? firstMatch(editor.parseItems(*made), release) : std::nullopt;
                return written && wanted && written->title == wanted->title &&
                       written->releaseNotes == wanted->releaseNotes &&
                       written->minimumSystemVersion == wanted->minimumSystemVersion &&
                       written->channel == wanted->channel && written->isPublished == wanted->isPublished &&
                       written->isCritical == wanted->isCritical &&
                       written->isPhasedRollout == wanted->isPhasedRollout;
            });
    } catch (const AppcastOutcomeUnknown& unknown) {
        throw AppcastOutcomeUnknown(fmt::format("{} Whether the appcast holds this change of build {} ({}) "
                                                "is not known. Look at build {} in {} and "
                                                "make the change again if it is not there.",
                                                unknown.what(), release.bundleVersion,
                                                release.bundleVersionString, release.bundleVersion,
                                                app_.appcastURL().text()));
    }
    return release;
}

ReleaseRemoval AppcastReleaseRepository::remove(const Release& release) {
    const AppcastEditor editor = makeEditor();
    // The item meant is the first of the release's build number and version text in the feed
    // as first read; the change is that one item fewer of exactly it, however often the feed
    // is read again, so a retry never removes a second one.
    std::optional<AppcastItem> removed;
    // The package's version as looked at before the feed write, while the item still named it:
    // the bytes the removed item describes. Nothing: it could not be looked at.
    std::optional<std::optional<std::string>> described;
    std::size_t left = 0;
    std::optional<std::vector<AppcastItem>> after;
    const auto copies = [&](const std::vector<AppcastItem>& items) {
        return static_cast<std::size_t>(std::count(items.begin(), items.end(), *removed));
    };
    try {
        writeAppcast(
            [&](const std::optional<std::string>& current) {
                AppcastEditor::Parsed parsed = parse(editor, current, release);
                const std::vector<AppcastItem>& items = parsed.items();
                if (!removed) {
                    removed = firstMatch(items, release);
                    if (!removed)
                        throw AppcastEditorError::itemNotFound(release.bundleVersion,
                                                               release.bundleVersionString);
                    left = copies(items) - 1;
                    if (const auto key = extractBinaryKey(removed->enclosureURL, publicBaseURL_)) {
                        try {
                            described = storage_->keyVersion(*key);
                        } catch (const std::exception& failure) {
                            Log("releases")
                                .info("The package {} could not be looked at: {}", *key, failure.what());
                        }
                    }
                }
                const auto at = std::find(items.begin(), items.end(), *removed);
                if (at == items.end())
                    throw AppcastEditorError::itemNotFound(release.bundleVersion,
                                                           release.bundleVersionString);
                const auto index = static_cast<std::size_t>(at - items.begin());
                std::vector<AppcastItem> remaining = items;
                remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(index));
                after = std::move(remaining);
                return editor.deleteItem(index, std::move(parsed));
            },
            [&](const std::string& stored) {
                std::vector<AppcastItem> items = editor.parseItems(stored);
                if (copies(items) > left)
                    return false;
                after = std::move(items);
                return true;
            });
    } catch (const AppcastOutcomeUnknown& unknown) {
        const std::optional<std::string> key =
            removed ? extractBinaryKey(removed->enclosureURL, publicBaseURL_) : std::nullopt;
        throw AppcastOutcomeUnknown(fmt::format(
            "{} Whether the appcast still lists build {} ({}) is not known, so its package was kept. Look "
            "for "
            "build {} in {}{}.",
            unknown.what(), release.bundleVersion, release.bundleVersionString, release.bundleVersion,
            app_.appcastURL().text(),
            key ? fmt::format(": if it is gone, delete the package {} as well", *key) : std::string()));
    }
    // A package outside this storage is not ours to delete.
    std::optional<std::string> key = extractBinaryKey(removed->enclosureURL, publicBaseURL_);
    if (!key)
        return ReleaseRemoval{.packageLeftInPlace = removed->enclosureURL};
    // Another item of the feed that names the same package still serves it.
    const bool stillListed = std::any_of(after->begin(), after->end(), [&](const AppcastItem& item) {
        return extractBinaryKey(item.enclosureURL, publicBaseURL_) == key;
    });
    if (stillListed)
        return {};
    // Not stored when the item went: nothing to delete.
    if (described && !*described)
        return {};
    if (!described)
        return ReleaseRemoval{.packageKept = ReleaseRemoval::Kept{
                                  *key, "it could not be looked at before its item was removed, so it is not "
                                        "known to hold the bytes the item described"}};
    // The item is gone for everyone: its package is left over, whatever asked the run to end. It
    // goes only while it is still the bytes the item described and nothing names it (a release
    // of the same build may have started since), and a failure is told as that, not as a
    // failed removal.
    const PackageCleanup cleanup = deletePackageIfOursAndUnnamedUnderLock(
        *storage_, *key, **described, publicBaseURL_);
    switch (cleanup.outcome) {
    case PackageCleanup::Outcome::deleted:
        return {};
    case PackageCleanup::Outcome::kept:
        return ReleaseRemoval{.packageKept = ReleaseRemoval::Kept{*key, cleanup.reason}};
    case PackageCleanup::Outcome::refused:
        throw PackageNotDeletedError(*key, cleanup.reason);
    case PackageCleanup::Outcome::unknown:
        break;
    }
    const std::string& link = removed->enclosureURL.text();
    throw PackageNotDeletedError::outcomeUnknown(*key, cleanup.reason,
                                                 link.substr(0, link.find_first_of("?#")));
}

std::optional<std::string> AppcastReleaseRepository::extractBinaryKey(const Url& packageURL,
                                                                      const Url& publicBaseURL) {
    if (packageURL.isFileUrl())
        return std::nullopt;
    const std::string& text = packageURL.text();
    std::string base = publicBaseURL.text();
    if (auto end = base.find_first_of("?#"); end != std::string::npos)
        base.erase(end);
    // A link is the base without its closing "/", one "/" and the key: a "/" the key begins with
    // is the key's own.
    const std::size_t authority = base.find("://");
    while (authority != std::string::npos && base.size() > authority + 3 && base.ends_with('/'))
        base.pop_back();
    if (text.compare(0, base.size(), base) != 0)
        return std::nullopt;
    // A shared beginning of the text is not enough: ".../demo2/x" is not under ".../demo", and
    // "https://downloads.example.com.evil.example/x" not under "https://downloads.example.com".
    if (packageURL.scheme() != publicBaseURL.scheme() || packageURL.host() != publicBaseURL.host() ||
        packageURL.port() != publicBaseURL.port())
        return std::nullopt;
    std::string rest = text.substr(base.size());
    // "https://host/demo" holds "https://host/demo/x.dmg", never "https://host/demo-old/x.dmg".
    if (!(base.ends_with('/') || rest.starts_with('/')))
        return std::nullopt;
    if (rest.starts_with('/'))
        rest.erase(0, 1);
    if (auto end = rest.find_first_of("?#"); end != std::string::npos)
        rest.erase(end);
    if (rest.empty())
        return std::nullopt;
    // The address carries the key percent-encoded; the stored object's name is the plain key.
    return percentDecode(rest);
}

AppcastEditor AppcastReleaseRepository::makeEditor() const {
    return AppcastEditor(app_.name(), publicBaseURL_, false, app_.appcastURL());
}

AppcastEditor::Parsed AppcastReleaseRepository::parse(const AppcastEditor& editor,
                                                      const std::optional<std::string>& feed,
                                                      const Release& release) {
    if (!feed)
        throw ReleaseRepositoryError::releaseNotFound(release.bundleVersion, release.bundleVersionString);
    return editor.parse(std::string_view(*feed));
}

void AppcastReleaseRepository::writeAppcast(
    const std::function<std::string(const std::optional<std::string>&)>& change,
    const std::function<bool(const std::string&)>& holds) {
    storage_->updateAppcast({.apply =
                                 [&](const std::optional<std::string>& current) {
                                     std::string xml = change(current);
                                     if (!utf8::isValid(xml))
                                         throw ReleaseRepositoryError::parseError(
                                             "Failed to encode appcast XML");
                                     return xml;
                                 },
                             .holds = holds});
}

} // namespace tarvo
