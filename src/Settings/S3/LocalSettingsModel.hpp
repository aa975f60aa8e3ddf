#pragma once

// The storage page of a self-hosted app, apart from drawing: the page's own copy of the app, whose
// storage members the user changed are stored through the host's action every time its storage
// configuration changes. A save sets only those members on the app as stored then, so a change
// of another member made meanwhile (by the command line, say) stays. Saves run one after
// another, and while one runs only the newest copy waits, so an older save never lands after a
// newer one. The saves outlive the page: leaving it while one runs still saves the copy that
// waits; only the reports (a failure to show) then go nowhere.

#include "Models/LocalApp.hpp"
#include "Settings/ViewModel.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo {

class LocalSettingsModel : public ViewModel {
public:
    /// Applies `edit` to the stored app with this id, in one step, and then calls `done` on the UI
    /// thread with nothing or the failure.
    using Save = std::function<void(const Uuid& id, std::function<void(LocalApp&)> edit,
                                    std::function<void(std::exception_ptr)> done)>;

    LocalSettingsModel(LocalApp app, Save save);
    ~LocalSettingsModel();
    LocalSettingsModel(const LocalSettingsModel&) = delete;
    LocalSettingsModel& operator=(const LocalSettingsModel&) = delete;

    const LocalApp& app() const { return app_; }
    /// The S3 form's side of the binding: a configuration equal to the stored one is no change.
    void setConfiguration(const S3Configuration& configuration);

    const std::exception_ptr& error() const { return error_; }
    void clearError();
    bool isSaving() const;

private:
    /// The running save and the copy waiting behind it; kept alive by the running save's answer.
    struct Saves;
    void reported(std::exception_ptr error);

    LocalApp app_;
    std::shared_ptr<Saves> saves_;
    std::exception_ptr error_;
};

} // namespace tarvo
