#pragma once

#include "Onboarding/OnboardingController.hpp"
#include "Onboarding/OnboardingViews.hpp"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class QPushButton;

namespace tarvo {

/// Self-hosting: the bundle is picked (unless the wizard came with one), the S3 storage form
/// edits the wizard's configuration, and "Create App" stores the self-hosted app.
class S3Step : public QWidget {
public:
    S3Step(OnboardingController& controller, const OnboardingViews& views, QWidget* parent = nullptr);

private:
    void rebuild();

    OnboardingController& controller_;
    const OnboardingViews& views_;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    QPointer<QPushButton> create_;
    ScopedConnection following_;
};

} // namespace tarvo
