#pragma once

// Drives one release of one app in the desktop application: holds the options the user edits,
// turns the app's stored release settings into a package format and a notarization policy, has
// the build prepared and hands the package to the publisher, and shows where it stands in
// `state`. After a failed upload it offers a retry and a cancel.
//
// Used on the UI thread. The validation, the preflight check, the preparation and the upload
// block, so they run through the dispatcher; every step they report reaches `state` on the UI
// thread before the controller's own assignment that follows them.

#include "Ed25519/PrivateKey.hpp"
#include "Models/App.hpp"
#include "Models/ImportedBundle.hpp"
#include "Models/NotarizationPolicy.hpp"
#include "Models/PackageFormat.hpp"
#include "Models/ReleaseConfiguration.hpp"
#include "Models/ReleaseSettings.hpp"
#include "Models/ReleaseState.hpp"
#include "TarvoCore/Extensions/Dispatcher.hpp"
#include "TarvoCore/Services/BinaryPreparationService.hpp"
#include "TarvoCore/Services/ReleaseController/ReleaseControlling.hpp"
#include "TarvoCore/Services/ReleaseController/ReleaseSettingsValidation.hpp"
#include "TarvoCore/Services/ReleasePublisher/ReleasePublisher.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

class ReleaseController final : public ReleaseControlling {
public:
    /// Observed properties: "state", "releaseNotes", "isBeta", "isPhasedRollout", "isCritical",
    /// "isPublished", "error".
    ReleaseController(std::shared_ptr<ReleasePublisher> releasePublisher, PrivateKey privateKey, App app,
                      Dispatcher& dispatcher,
                      std::shared_ptr<const BinaryPreparationService> binaryPreparationService = nullptr,
                      IdentityListing installedIdentities = {});
    ~ReleaseController() override;

    const App& app() const override { return app_; }
    const ReleaseState& state() const override { return state_; }
    /// Standard Base64 of the raw 32-byte public key.
    std::string publicKey() const override;

    const std::string& releaseNotes() const override { return releaseNotes_; }
    void setReleaseNotes(std::string notes) override {
        write(releaseNotes_, std::move(notes), "releaseNotes");
    }
    bool isBeta() const override { return isBeta_; }
    void setBeta(bool beta) override { write(isBeta_, beta, "isBeta"); }
    bool isPhasedRollout() const override { return isPhasedRollout_; }
    void setPhasedRollout(bool phased) override { write(isPhasedRollout_, phased, "isPhasedRollout"); }
    bool isCritical() const override { return isCritical_; }
    void setCritical(bool critical) override { write(isCritical_, critical, "isCritical"); }
    bool isPublished() const override { return isPublished_; }
    void setPublished(bool published) override { write(isPublished_, published, "isPublished"); }
    /// The last failure, for display; set by the window, never by the controller.
    const std::exception_ptr& error() const override { return error_; }
    void setError(std::exception_ptr error) override { writeAlways(error_, std::move(error), "error"); }

    /// Validates the settings (when given), then preflight → preparation → upload. `done` gets
    /// the uploader's result, or the first failure unchanged; `state` ends idle after a failed
    /// preflight or preparation, as the publisher left it after a failed upload, unchanged after
    /// a failed validation.
    void publish(const ImportedBundle& importedBundle, const std::optional<ReleaseSettings>& settings,
                 PublishDone done) override;
    /// Sends the kept package again after a failed upload; `state` follows the publisher when it
    /// succeeds and stays as it is when it fails.
    void retryUpload(Done done) override;
    /// Forgets a failed upload; `state` follows the publisher.
    void cancelUpload() override;

    /// What the stored settings make of a release.
    static PackageFormat packageFormat(const std::optional<ReleaseSettings>& settings);
    static NotarizationPolicy notarizationPolicy(const std::optional<ReleaseSettings>& settings);
    /// The options as they stand now.
    ReleaseConfiguration configuration() const;

private:
    struct Alive;

    void setState(ReleaseState state) { write(state_, std::move(state), "state"); }
    /// A step reporter for the preparing or uploading thread: each step is applied on the UI
    /// thread, in order.
    std::function<void(ReleaseStep)> stepReporter();
    void prepare(const ImportedBundle& importedBundle, PackageFormat format, NotarizationPolicy policy,
                 std::shared_ptr<PublishDone> done);
    void upload(PreparedBinary prepared, std::shared_ptr<PublishDone> done);

    std::shared_ptr<ReleasePublisher> releasePublisher_;
    std::shared_ptr<const BinaryPreparationService> binaryPreparationService_;
    PrivateKey privateKey_;
    App app_;
    Dispatcher& dispatcher_;
    IdentityListing installedIdentities_;
    std::shared_ptr<Alive> alive_;
    ReleaseState state_{ReleaseState::Idle{}};
    std::string releaseNotes_;
    bool isBeta_ = false;
    bool isPhasedRollout_ = false;
    bool isCritical_ = false;
    bool isPublished_ = true;
    std::exception_ptr error_;
};

} // namespace tarvo
