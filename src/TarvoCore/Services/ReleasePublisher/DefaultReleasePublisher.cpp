/*
 * Drives one publication from idle through uploading to published or failed, over a single
 * uploader. The first attempt and a retry both run through uploadContext(), which takes the
 * package and configuration from the context that publish() stored. A failure keeps that context
 * and puts the package address in the state; retryUpload() needs both. After a success the state
 * is published, not idle, so a further publish() is refused.
 */
#include "TarvoCore/Services/ReleasePublisher/DefaultReleasePublisher.hpp"

#include "Platform/TemporaryDirectory.hpp"
#include "TarvoCore/Services/ReleasePublisher/ReleaseError.hpp"
#include "TarvoCore/Services/ReleaseUploader/PackageFile.hpp"

#include <filesystem>
#include <system_error>

namespace tarvo {

DefaultReleasePublisher::DefaultReleasePublisher(std::shared_ptr<ReleaseUploaderProtocol> uploader)
    : uploader_(std::move(uploader)) {}

void DefaultReleasePublisher::preflightCheck(const BundleInfo& bundleInfo) {
    uploader_->preflightCheck(bundleInfo);
}

UploadResult DefaultReleasePublisher::publish(const PreparedBinary& preparedBinary,
                                              const ReleaseConfiguration& configuration,
                                              const StepCallback& onStepChange) {
    if (!state().isIdle())
        throw ReleaseError::inProgress();
    // Must be set before uploadContext() dereferences it. If the callback below throws, the state
    // is still idle and the next publish() overwrites this value.
    uploadContext_ = UploadContext{preparedBinary, configuration};
    if (onStepChange)
        onStepChange(ReleaseState::Step::uploading);
    state_.set(ReleaseState{ReleaseState::Publishing{ReleaseState::Step::uploading}});
    return uploadContext(preparedBinary.fileURL, preparedBinary.shouldCleanup);
}

void DefaultReleasePublisher::cancelUpload() {
    if (!std::holds_alternative<ReleaseState::UploadFailed>(state().value))
        return;
    uploadContext_.reset();
    state_.set(ReleaseState{ReleaseState::Idle{}});
}

void DefaultReleasePublisher::retryUpload() {
    const auto* failed = std::get_if<ReleaseState::UploadFailed>(&state().value);
    if (!failed || !uploadContext_)
        return;
    // Copied out first, because `failed` points into the state that the next set() replaces.
    const Url packageURL = failed->uploadURL;
    const bool shouldCleanup = failed->shouldCleanup;
    state_.set(ReleaseState{ReleaseState::Publishing{ReleaseState::Step::uploading}});
    uploadContext(packageURL, shouldCleanup);
}

UploadResult DefaultReleasePublisher::uploadContext(const Url& packageURL, bool shouldCleanup) {
    // Copies: the context may be replaced while the upload runs.
    const UploadContext context = *uploadContext_;
    const PreparedBinary& binary = context.preparedBinary;
    std::optional<UploadResult> result;
    try {
        result = uploader_->upload(packageFilePath(binary.fileURL), binary.bundleInfo, binary.signature,
                                   context.configuration);
    } catch (...) {
        // Any exception counts as a failed attempt, one from packageFilePath() included. The
        // address and the cleanup flag go into the state so that retryUpload() can pass them back
        // here.
        state_.set(ReleaseState{ReleaseState::UploadFailed{packageURL, Uuid::random(), shouldCleanup}});
        throw;
    }
    uploadContext_.reset();
    // The package goes with the folder made for it; a failed upload keeps it for a retry.
    if (shouldCleanup)
        if (auto path = packageURL.filePath())
            TemporaryDirectory::reclaim(*path);
    state_.set(ReleaseState{ReleaseState::Published{result->release}});
    return std::move(*result);
}

} // namespace tarvo
