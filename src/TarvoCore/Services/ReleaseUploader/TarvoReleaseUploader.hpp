#pragma once

#include "Models/ServerApp.hpp"
#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/Services/IconPNGWriter.hpp"
#include "TarvoCore/Services/ReleaseUploader/ReleaseUploaderProtocol.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// Publishes the packages of a service-hosted app to the service: creates the release record,
/// streams the package into it and, best effort, uploads the bundle's icon. Keeps no state
/// between calls. A request that got no answer is settled by reading the app's releases before
/// the step counts as failed (serviceOutcome's judgement): a package that arrived counts; a record
/// is this run's only by the creation's answer, so a creation without one is never finished (a
/// record that holds what this run sent may be another run's of the same build) and is told as
/// unknown, with the record found and how to settle it. A record without its package is removed
/// again once the upload is known to have failed (so that a retry is not refused as a
/// duplicate), and a record of the same build made by another run at the same time makes the
/// later run remove its own: one build, one record.
///
/// Records of the build that all lack their package and hold what this run would send (a run
/// that got no answer left them, or one still uploading) are replaced: this run makes its own
/// first, removes them only if they still have no package, and withdraws its own if one got its
/// package meanwhile. A run uploading into such a record then finds it gone, and a run whose
/// upload succeeded waits, briefly, until no other record of its build is left before it counts
/// as done, so that of two runs of one build never both succeed. What cannot be settled or
/// removed is told in the error (serviceOutcome::ChangeUnknownError when the release may have
/// been made), with how to check and remove it. Errors that prove a step was not applied reach
/// the caller unchanged.
class TarvoReleaseUploader final : public ReleaseUploaderProtocol {
public:
    /// `writeIcon` (by default the icon converter) makes the 256-pixel PNG of the bundle's icon.
    TarvoReleaseUploader(std::shared_ptr<APIClient> apiClient, ServerApp app,
                         IconPNGWriter writeIcon = standardIconPNGWriter());

    /// Makes the preflight refuse to go on unless the service's public key of the app, as it
    /// reads it then, is `publicKey` (the raw public half of the key the release is signed with);
    /// `remedy` ends the refusal's text with how to mend it.
    void requireSigningKey(std::vector<std::uint8_t> publicKey, std::string remedy);
    /// Told, in one line for the user, of each record without its package that an upload replaced.
    void setReplacementNotice(std::function<void(const std::string&)> notice);

    /// Throws ReleaseError::duplicateVersion when the service already has a release of the
    /// app with the bundle's build number (an Error naming the records and how to remove them
    /// when none of them has its package), and UpdateKeyError::serviceKeyMismatch when a key is
    /// required that is not the app's on the service. Records of the build without a package
    /// whose bundle fields are this bundle's pass: the upload replaces them when the rest of what
    /// it sends matches too, and refuses them as here otherwise.
    void preflightCheck(const BundleInfo& bundleInfo) override;
    /// The result's download link is the service's for the release, else the app's own link;
    /// never the local package.
    UploadResult upload(const std::filesystem::path& fileURL, const BundleInfo& bundleInfo,
                        const std::string& signature, const ReleaseConfiguration& configuration) override;

private:
    /// Creates the record and makes sure it is this build's only one, replacing records of the
    /// build without a package that hold what `request` sends.
    ReleaseResponse createRecord(const CreateReleaseRequest& request);
    /// Removes the records of `replaced` that the read after this run's creation (`ofBuild`)
    /// still shows without a package; withdraws `created` and throws when one has its package now
    /// or cannot be removed.
    void replaceRecords(const ReleaseResponse& created, const std::vector<ReleaseResponse>& replaced,
                        const std::vector<ReleaseResponse>& ofBuild);
    std::vector<ReleaseResponse> releasesOfBuild(std::int64_t bundleVersion);
    ReleaseResponse uploadPackage(const std::filesystem::path& fileURL, const ReleaseResponse& created);
    /// Once the package is in, waits until `uploaded` is its build's only record: another run that
    /// replaces it, or withdraws its own, does so within a few requests. Throws when it is gone.
    void confirmOnlyRecord(const ReleaseResponse& uploaded);
    enum class Removal { removed, alreadyGone };
    /// Deletes a record, the delete's outcome judged by serviceOutcome (a read settles a failure
    /// that does not prove it refused); alreadyGone when the record was not there to delete. A
    /// failure says what is left and how to remove it.
    Removal removeRecord(const ReleaseResponse& record);
    std::string leftBehindText(const ReleaseResponse& record) const;
    /// The error of a run whose record went from the service `when` ("while this run uploaded its
    /// package"), after the failure `cause` when there was one: another run of the build replaced it.
    Error removedByAnotherRun(const ReleaseResponse& record, const std::string& when,
                              const std::string& cause) const;
    void uploadIcon(const Url& iconURL) noexcept;

    std::shared_ptr<APIClient> apiClient_;
    ServerApp app_;
    IconPNGWriter writeIcon_;
    struct SigningKey {
        std::vector<std::uint8_t> publicKey;
        std::string remedy;
    };
    std::optional<SigningKey> signingKey_;
    std::function<void(const std::string&)> replacementNotice_;
};

} // namespace tarvo
