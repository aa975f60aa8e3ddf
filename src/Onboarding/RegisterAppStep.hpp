#pragma once

#include "Onboarding/OnboardingController.hpp"
#include "Onboarding/OnboardingViews.hpp"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace tarvo {

/// Registration with the service: the bundle is picked (unless the wizard came with one), its
/// Info.plist summarised, and "Register App" asks the controller to register it.
class RegisterAppStep : public QWidget {
public:
    RegisterAppStep(OnboardingController& controller, const OnboardingViews& views,
                    QWidget* parent = nullptr);

private:
    void rebuild();

    OnboardingController& controller_;
    const OnboardingViews& views_;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    ScopedConnection following_;
};

} // namespace tarvo
