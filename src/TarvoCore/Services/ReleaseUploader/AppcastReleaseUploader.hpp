#pragma once

#include "Appcast/AppcastEditor.hpp"
#include "Appcast/AppcastItem.hpp"
#include "Models/App.hpp"
#include "TarvoCore/Services/ReleaseUploader/ReleaseUploaderProtocol.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageProvider.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// Publishes the packages of a self-hosted app to its own storage: the package under a
/// versioned name, a fixed-name copy of the newest published default-channel package, and
/// the release's item inserted into the appcast. An upload of a build number that the appcast
/// has replaces its items, but never a package that the appcast serves (see upload).
class AppcastReleaseUploader final : public ReleaseUploaderProtocol {
public:
    AppcastReleaseUploader(App app, std::shared_ptr<AppcastStorageProvider> storage, Url publicBaseURL,
                           bool shouldUseCacheBuster);

    /// Refuses a bundle name or version text with a "/", which would place the package
    /// elsewhere in the storage, control characters in the name, version, minimum system
    /// version or bundle identifier, an empty bundle identifier, and an appcast lock that
    /// cannot be made. Reads nothing.
    void preflightCheck(const BundleInfo& bundleInfo) override;

    /// The checks of upload() that need no package, for a caller that knows the package's
    /// extension before it builds the package: the preflight check, then the refusal of a
    /// package name that the appcast points to and that is stored, and of a feed that the new
    /// item (as large as `configuration` makes it) would take past what a read takes. Reads the
    /// appcast.
    void checkBeforePackaging(const BundleInfo& bundleInfo, const std::string& extension,
                              const ReleaseConfiguration& configuration = {});

    /// Stores the package, then merges the item into the appcast as it is at the time of
    /// writing, so that releases made at the same time keep theirs
    /// (AppcastStorageProvider::updateAppcast); the appcast is read first only when
    /// checkBeforePackaging did not read it for this package. While the appcast's lock is held,
    /// once the appcast is written, makes the fixed-name copy when the build is the highest
    /// published default-channel build the feed lists, and after the read-back sets the copy to
    /// a higher build that another release wrote meanwhile. When the appcast write fails the
    /// package is deleted again (also after a signal); storage and editor errors reach the
    /// caller unchanged. A package name that the appcast points to and that is stored is
    /// refused (AppcastStorageError::uploadFailed) first. A failed copy does not fail the
    /// upload, whose release is live by then: the result tells of it; after a signal the copy
    /// is not made and the result tells so too.
    UploadResult upload(const std::filesystem::path& fileURL, const BundleInfo& bundleInfo,
                        const std::string& signature, const ReleaseConfiguration& configuration) override;

private:
    /// The stable download link's file: the bundle's name and the package's extension.
    struct FixedName {
        std::string bundleName;
        std::string extension;
        std::string filename() const { return bundleName + "." + extension; }
    };

    /// What a release whose feed write has an open outcome tells: that it may be live, that its
    /// package was kept, and where to look.
    std::string outcomeUnknownText(const std::string& cause, const BundleInfo& bundleInfo,
                                   const std::string& filename) const;
    /// What outcomeUnknownText adds when the release, once in the feed, would have had its
    /// fixed-name copy made: that it was not, and the command that makes it.
    std::string latestCopyNotMadeText(const std::string& filename, const std::string& latest) const;
    /// What the check of the feed found for one package name.
    struct Checked {
        std::string filename;
        /// An item of the feed names the package.
        bool referenced = false;
        /// The stored package's version; nothing when none is stored.
        std::optional<std::string> stored;
    };

    /// Whether an item of `items` names the package of this name.
    bool namesPackage(const std::vector<AppcastItem>& items, const std::string& filename) const;
    /// Reads the appcast and looks at the stored package; throws when the feed names it and it
    /// is stored, or when the feed with an item of this release would be too large to read.
    /// Remembered for upload().
    Checked checkFeed(const std::string& filename, const BundleInfo& bundleInfo,
                      const ReleaseConfiguration& configuration);
    /// The item this upload writes, but for its package's length and signature.
    AppcastItem itemFor(const BundleInfo& bundleInfo, const ReleaseConfiguration& configuration) const;
    /// The most bytes the item of this release adds to a feed: the item with the longest length
    /// and signature it can have.
    std::uint64_t itemBound(const AppcastEditor& editor, const BundleInfo& bundleInfo,
                            const ReleaseConfiguration& configuration, const std::string& filename) const;
    /// Stores the package; over a package the check found stored (a leftover, or another run's
    /// that no item names yet), only while the feed still names it in no item, which is looked
    /// at under the appcast's lock. Nothing: another run stored it first.
    std::optional<AppcastStorageProvider::StoredBinary>
    storePackage(const std::filesystem::path& fileURL, const std::string& filename,
                 const std::string& contentType, const Checked& checked, const BundleInfo& bundleInfo);
    /// Whether the stored package of this name holds another run's bytes than `ours` (its
    /// version); false when that cannot be told.
    bool storedByAnother(const std::string& filename, const std::string& ours);
    /// Deletes the stored package of this name when it holds the bytes of `fileURL` (this run
    /// stored it); best effort, under the interruption shield.
    void takeBackPackage(const std::filesystem::path& fileURL, const std::string& filename);
    struct CheckedFeed;
    /// `current` parsed for the edit: the check's parse when `current` is the feed it read
    /// (taken once), else a new one.
    AppcastEditor::Parsed parseForEdit(const AppcastEditor& editor,
                                       const std::optional<std::string>& current);
    /// Copies the package to the fixed name; the failure, told and not thrown.
    std::optional<LatestCopyFailure> makeLatestCopy(const std::string& filename, const FixedName& fixed);
    /// Sets the fixed name to the newest published default-channel build of `items` (a feed as
    /// read), when that is not the build `copied` and its package is this storage's under the
    /// same names; reads the feed again after each copy. Best effort: failures are logged.
    void settleLatestCopy(const AppcastEditor& editor, std::vector<AppcastItem> items, const FixedName& fixed,
                          std::optional<std::int64_t> copied);

    App app_;
    Url publicBaseURL_;
    bool shouldUseCacheBuster_;
    std::shared_ptr<AppcastStorageProvider> storage_;
    /// The check that checkBeforePackaging made.
    std::optional<Checked> checked_;
    /// The feed as that check read it, and parsed: the edit starts from this parse while the
    /// feed read for the write is still the same bytes (see parseForEdit).
    std::shared_ptr<CheckedFeed> checkedFeed_;
};

} // namespace tarvo
