#pragma once

#include "Platform/Signal.hpp"
#include "TarvoCore/Services/ReleasePublisher/ReleasePublisher.hpp"
#include "TarvoCore/Services/ReleaseUploader/ReleaseUploaderProtocol.hpp"

#include <memory>
#include <optional>

namespace tarvo {

/// The publisher of one release window, over the uploader that fits the app. It serves one
/// publication: idle → publishing → published, or → uploadFailed, from where a retry publishes
/// again and a cancel returns to idle. Belongs to the controllers' thread; the uploader's work
/// blocks that caller.
class DefaultReleasePublisher final : public ReleasePublisher {
public:
    explicit DefaultReleasePublisher(std::shared_ptr<ReleaseUploaderProtocol> uploader);

    const ReleaseState& state() const override { return state_.get(); }
    /// Tells of every change of the state (never of a write of an equal state).
    Signal<const ReleaseState&>& stateChanged() { return state_.changed; }

    void preflightCheck(const BundleInfo& bundleInfo) override;
    UploadResult publish(const PreparedBinary& preparedBinary, const ReleaseConfiguration& configuration,
                         const StepCallback& onStepChange = {}) override;
    void cancelUpload() override;
    void retryUpload() override;

private:
    /// What the last publish sent, kept for a retry.
    struct UploadContext {
        PreparedBinary preparedBinary;
        ReleaseConfiguration configuration;
    };

    /// Uploads the kept context. On success: forgets it, deletes a temporary package and
    /// records the release; on failure: records the failed attempt and rethrows.
    UploadResult uploadContext(const Url& packageURL, bool shouldCleanup);

    std::shared_ptr<ReleaseUploaderProtocol> uploader_;
    std::optional<UploadContext> uploadContext_;
    Observable<ReleaseState> state_{ReleaseState{ReleaseState::Idle{}}};
};

} // namespace tarvo
