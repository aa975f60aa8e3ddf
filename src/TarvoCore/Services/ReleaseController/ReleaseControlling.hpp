#pragma once

// What the release window needs of the controller of one release: its state, the options the user
// edits, and the three operations. The window takes this rather than the concrete controller so
// that its behaviour can be checked without preparing and uploading a real build.

#include "Models/App.hpp"
#include "Models/ImportedBundle.hpp"
#include "Models/ReleaseSettings.hpp"
#include "Models/ReleaseState.hpp"
#include "TarvoCore/App/ObservableObject.hpp"
#include "TarvoCore/Services/ReleaseUploader/UploadResult.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace tarvo {

class ReleaseControlling : public ObservableObject {
public:
    /// The result of a publish, or the error that came instead.
    struct PublishOutcome {
        std::optional<UploadResult> result;
        std::exception_ptr error;
    };
    using PublishDone = std::function<void(PublishOutcome)>;
    using Done = std::function<void(std::exception_ptr)>;

    virtual const App& app() const = 0;
    virtual const ReleaseState& state() const = 0;
    /// Standard Base64 of the raw 32-byte public key of the signing key.
    virtual std::string publicKey() const = 0;

    virtual const std::string& releaseNotes() const = 0;
    virtual void setReleaseNotes(std::string notes) = 0;
    virtual bool isBeta() const = 0;
    virtual void setBeta(bool beta) = 0;
    virtual bool isPhasedRollout() const = 0;
    virtual void setPhasedRollout(bool phased) = 0;
    virtual bool isCritical() const = 0;
    virtual void setCritical(bool critical) = 0;
    virtual bool isPublished() const = 0;
    virtual void setPublished(bool published) = 0;
    virtual const std::exception_ptr& error() const = 0;
    virtual void setError(std::exception_ptr error) = 0;

    /// Runs one publication; `done` is called once on the UI thread, unless the controller is
    /// gone by then.
    virtual void publish(const ImportedBundle& importedBundle, const std::optional<ReleaseSettings>& settings,
                         PublishDone done) = 0;
    /// Sends the kept package again after a failed upload.
    virtual void retryUpload(Done done) = 0;
    /// Forgets a failed upload.
    virtual void cancelUpload() = 0;
};

} // namespace tarvo
