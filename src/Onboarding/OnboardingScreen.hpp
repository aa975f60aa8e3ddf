#pragma once

// The wizard's whole content: a fixed 480 × 480 pane with the current step's title and the step
// counter above a divider, the page of the current step below, and the wizard's one "Error"
// alert. It holds no wizard state: everything comes from the controller.

#include "Onboarding/OnboardingController.hpp"
#include "Onboarding/OnboardingViews.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/Clock.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace tarvo {

class OnboardingScreen : public QWidget {
public:
    /// `onDone` gets the finished app from the finish page. `alertWindow` carries the alert; with
    /// none, the alert's state is kept without showing it (headless).
    OnboardingScreen(OnboardingController& controller, std::function<void(const App&)> onDone,
                     OnboardingViews views = {}, QWidget* parent = nullptr,
                     Clipboard& clipboard = Clipboard::system(), Clock& clock = Clock::system());

    ErrorAlert& errorAlert() { return *errorAlert_; }
    /// The page shown now.
    QWidget* page() const { return page_; }

private:
    void showStep();
    QWidget* makePage();

    OnboardingController& controller_;
    std::function<void(const App&)> onDone_;
    OnboardingViews views_;
    Clipboard& clipboard_;
    Clock& clock_;
    QLabel* title_;
    QLabel* counter_;
    QVBoxLayout* body_;
    QPointer<QWidget> page_;
    ErrorAlert* errorAlert_;
    ScopedConnection following_;
};

} // namespace tarvo
