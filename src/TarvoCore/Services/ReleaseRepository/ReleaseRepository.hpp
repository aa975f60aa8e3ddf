#pragma once

#include "Models/Release.hpp"
#include "Platform/Error.hpp"
#include "TarvoAPI/UnreadableEntries.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// What a removal left behind.
struct ReleaseRemoval {
    /// The release's package, kept because its address does not lie in the release's storage.
    std::optional<Url> packageLeftInPlace;
    /// A package in the storage that was kept, and why: it could not be proven to be the bytes
    /// the release described, or named by nothing.
    struct Kept {
        std::string key;
        std::string reason;
    };
    std::optional<Kept> packageKept;
};

/// The editable values a user changes; an absent one stays as the destination holds it.
struct ReleaseEdit {
    std::optional<std::string> releaseNotes;
    /// When set, the new channel: nothing for the default one.
    std::optional<std::optional<std::string>> channel;
    std::optional<bool> isPhasedRollout;
    std::optional<bool> isCritical;
    std::optional<bool> isPublished;

    /// The values of `edited` that differ from `read`, the release as it was read.
    static ReleaseEdit between(const Release& read, const Release& edited) {
        ReleaseEdit edit;
        if (edited.releaseNotes != read.releaseNotes)
            edit.releaseNotes = edited.releaseNotes;
        if (edited.channel != read.channel)
            edit.channel = edited.channel;
        if (edited.isPhasedRollout != read.isPhasedRollout)
            edit.isPhasedRollout = edited.isPhasedRollout;
        if (edited.isCritical != read.isCritical)
            edit.isCritical = edited.isCritical;
        if (edited.isPublished != read.isPublished)
            edit.isPublished = edited.isPublished;
        return edit;
    }

    bool empty() const {
        return !releaseNotes && !channel && !isPhasedRollout && !isCritical && !isPublished;
    }
    /// `release` with the values set here.
    Release appliedTo(Release release) const {
        if (releaseNotes)
            release.releaseNotes = *releaseNotes;
        if (channel)
            release.channel = *channel;
        if (isPhasedRollout)
            release.isPhasedRollout = *isPhasedRollout;
        if (isCritical)
            release.isCritical = *isCritical;
        if (isPublished)
            release.isPublished = *isPublished;
        return release;
    }
    /// Whether `release` holds every value set here.
    bool isIn(const Release& release) const { return appliedTo(release) == release; }
};

/// The release is gone from its destination, but its package could not be deleted and is
/// still stored: the text says both.
class PackageNotDeletedError : public Error {
public:
    PackageNotDeletedError(const std::string& key, const std::string& reason)
        : Error("The release was deleted, but its package " + key +
                " could not be deleted and is still stored: " + reason),
          key_(key) {}

    /// The release is gone, but the delete of its package got no answer: it may be gone, or
    /// may still go. `link` is the package's public address, where the user looks.
    static PackageNotDeletedError outcomeUnknown(const std::string& key, const std::string& reason,
                                                 const std::string& link) {
        return PackageNotDeletedError(key,
                                      "The release was deleted, but whether its package " + key +
                                          " was deleted as well is not known (" + reason + "). Open " + link +
                                          ": if it still downloads, delete " + key + " from the bucket.",
                                      true);
    }

    /// The package's full key in the storage.
    const std::string& key() const { return key_; }
    /// Whether the package may be gone after all.
    bool outcomeIsUnknown() const { return unknown_; }

private:
    PackageNotDeletedError(const std::string& key, const std::string& text, bool unknown)
        : Error(text), key_(key), unknown_(unknown) {}

    std::string key_;
    bool unknown_ = false;
};

/// The releases of one app at its destination: the service, or a self-hosted app's appcast.
class ReleaseRepository {
public:
    virtual ~ReleaseRepository() = default;

    /// The app's releases in the destination's order. Fails when any could not be read: a
    /// caller that needs them all must not take one for absent.
    virtual std::vector<Release> list() = 0;
    /// The releases entry by entry, in the destination's order: those that could not be read
    /// apart, for a listing to show the others and tell of these. By default all are read.
    virtual json::PartialList<Release> listEntries() { return {list(), {}}; }
    /// The release of this id as listed now; nothing when the list shows it absent. Throws
    /// UnreadableEntriesError when a release that could not be read may be it.
    std::optional<Release> find(const Uuid& id) {
        return findEntry(
            listEntries(), [&](const Release& release) { return release.id == id; }, "id", id,
            "release " + id.toString(), entryNoun::release);
    }
    /// Stores the release's editable values; returns the release as stored afterwards.
    virtual Release update(const Release& release) = 0;
    /// Stores only the values that `edit` sets on the release `read` earlier, so that another
    /// change made meanwhile to another value stays where the destination can keep it; returns
    /// the release as stored afterwards. By default the whole edited release is stored.
    virtual Release applyEdit(const Release& read, const ReleaseEdit& edit) {
        return update(edit.appliedTo(read));
    }
    /// Removes the release and, where the destination holds it, its package.
    virtual ReleaseRemoval remove(const Release& release) = 0;
};

} // namespace tarvo
