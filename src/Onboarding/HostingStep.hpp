#pragma once

#include "Onboarding/OnboardingController.hpp"
#include "Onboarding/OnboardingViews.hpp"

#include <QWidget>

namespace tarvo {

/// The first page: where the app's updates are hosted. A click on a choice moves on at once.
class HostingStep : public QWidget {
public:
    HostingStep(OnboardingController& controller, const OnboardingViews& views, QWidget* parent = nullptr);
};

} // namespace tarvo
