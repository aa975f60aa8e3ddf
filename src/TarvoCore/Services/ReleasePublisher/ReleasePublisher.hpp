#pragma once

#include "Models/BundleInfo.hpp"
#include "Models/PreparedBinary.hpp"
#include "Models/ReleaseConfiguration.hpp"
#include "Models/ReleaseState.hpp"
#include "TarvoCore/Services/ReleaseUploader/UploadResult.hpp"

#include <functional>

namespace tarvo {

/// Hands a prepared package to one uploader and keeps the state of that publication.
class ReleasePublisher {
public:
    using StepCallback = std::function<void(ReleaseState::Step)>;

    virtual ~ReleasePublisher() = default;

    virtual const ReleaseState& state() const = 0;
    /// The uploader's own check of the build; the state is not touched.
    virtual void preflightCheck(const BundleInfo& bundleInfo) = 0;
    /// Uploads the package; throws ReleaseError::inProgress unless the publisher is idle.
    virtual UploadResult publish(const PreparedBinary& preparedBinary,
                                 const ReleaseConfiguration& configuration,
                                 const StepCallback& onStepChange = {}) = 0;
    /// After a failed upload: forgets it and returns to idle. Otherwise does nothing.
    virtual void cancelUpload() = 0;
    /// After a failed upload: sends the same package again. Otherwise does nothing.
    virtual void retryUpload() = 0;
};

} // namespace tarvo
