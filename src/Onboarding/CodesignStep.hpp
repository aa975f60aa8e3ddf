#pragma once

#include "Onboarding/OnboardingController.hpp"
#include "Onboarding/OnboardingViews.hpp"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace tarvo {

/// The first page of the full setup: the Developer ID identity releases are signed with.
class CodesignStep : public QWidget {
public:
    CodesignStep(OnboardingController& controller, App app, const OnboardingViews& views,
                 QWidget* parent = nullptr);

    static QString linkText();

private:
    QPointer<QPushButton> continue_;
    ScopedConnection following_;
};

} // namespace tarvo
