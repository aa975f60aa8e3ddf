#pragma once

#include "Models/App.hpp"
#include "TarvoCore/Services/ReleaseUploader/ReleaseUploaderProtocol.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageProvider.hpp"

#include <memory>
#include <optional>
#include <string>

namespace tarvo {

class AppcastEditor;

/// Publishes the packages of a self-hosted app to its own storage: the package under a
/// versioned name, a fixed-name copy of the newest published default-channel package, and
/// the release's item inserted into the appcast. An upload of a build number that the appcast
/// has replaces its items, but never a package that the appcast serves (see upload).
class AppcastReleaseUploader final : public ReleaseUploaderProtocol {
public:
    AppcastReleaseUploader(App app, std::shared_ptr<AppcastStorageProvider> storage, Url publicBaseURL,
                           bool shouldUseCacheBuster);

    /// Refuses a bundle name or version text with a "/", which would place the package
    /// elsewhere in the storage. Reads nothing.
    void preflightCheck(const BundleInfo& bundleInfo) override;

    /// The checks of upload() that need no package, for a caller that knows the package's
    /// extension before it builds the package: the preflight check, then the refusal of a
    /// package name that the appcast points to and that is stored. Reads the appcast.
    void checkBeforePackaging(const BundleInfo& bundleInfo, const std::string& extension);

    /// Reads the appcast and tries the new item in it before anything is stored, so a feed the
    /// editor cannot use fails the upload with nothing written. Then stores the package, merges
    /// the item into the appcast as it is at the time of writing, so that releases made at the
    /// same time keep theirs (AppcastStorageProvider::updateAppcast), and, only once the appcast
    /// is written, makes the fixed-name copy, when the build is the highest published
    /// default-channel build the feed lists. Storage and editor errors reach the caller
    /// unchanged; a package stored before a failed appcast write stays under its versioned name,
    /// which nothing links to. A package name that the appcast points to and that is stored is
    /// refused (AppcastStorageError::uploadFailed) first. A failed copy does not fail the
    /// upload, whose release is live by then: the result tells of it.
    UploadResult upload(const std::filesystem::path& fileURL, const BundleInfo& bundleInfo,
                        const std::string& signature, const ReleaseConfiguration& configuration) override;

private:
    /// Throws when the feed already points to a stored package of this name.
    void refuseReplacingPublishedPackage(const AppcastEditor& editor, const std::optional<std::string>& feed,
                                         const std::string& filename);

    App app_;
    Url publicBaseURL_;
    bool shouldUseCacheBuster_;
    std::shared_ptr<AppcastStorageProvider> storage_;
};

} // namespace tarvo
