#pragma once

// "Check for Updates…": runs the update check off the UI thread and tells the user what it
// found. A newer release is offered as a download that the browser fetches; the application
// never fetches, runs or replaces anything itself.

#include "TarvoApp/Shell/UpdateCheck.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace tarvo {

class ApplicationUpdater {
public:
    /// What one check ended with: an update, none (up to date), or the error.
    struct Outcome {
        std::optional<AppcastItem> update;
        std::exception_ptr error;
    };
    /// Shows an outcome to the user; the standard one is a message box over `parent`.
    using Presenter = std::function<void(const Outcome&)>;

    ApplicationUpdater(UpdateCheck check, Presenter presenter);

    /// A check asked for by the user. Asking again while one runs starts a new one, whose
    /// outcome alone is shown.
    void checkForUpdates();

    /// The message boxes: "Download" opens the update's address in the browser.
    static Presenter messageBoxes(std::function<QWidget*()> parent);

private:
    std::shared_ptr<const UpdateCheck> check_;
    Presenter presenter_;
    TaskRunner runner_;
};

} // namespace tarvo
