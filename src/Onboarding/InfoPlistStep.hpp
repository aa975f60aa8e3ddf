/*
 * Declares a page that owns its model and borrows the services it draws with, so that one part of
 * it can be rebuilt from the model.
 */
#pragma once

#include "Onboarding/InfoPlistStepModel.hpp"
#include "Onboarding/OnboardingViews.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/Clock.hpp"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace tarvo {

/// The Sparkle step's page over its model: the method picker, the method's content and "Continue".
class InfoPlistStep : public QWidget {
public:
    InfoPlistStep(OnboardingController& controller, App app, std::string publicKey,
                  const OnboardingViews& views, Clipboard& clipboard = Clipboard::system(),
                  Clock& clock = Clock::system(), QWidget* parent = nullptr);
    InfoPlistStepModel& model() { return model_; }

private:
    void rebuild();
    QWidget* fileRow();

    InfoPlistStepModel model_;
    // Borrowed, like the clipboard and the clock below; all three must outlive the page.
    const OnboardingViews& views_;
    Clipboard& clipboard_;
    Clock& clock_;
    QVBoxLayout* methodLayout_;
    // Becomes null by itself if Qt deletes the widget first.
    QPointer<QWidget> methodContent_;
};

} // namespace tarvo
