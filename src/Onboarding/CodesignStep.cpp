/*
 * Builds the page that picks a signing identity and keeps its Continue button in step with the
 * controller. The choice is not stored here: the picker reads and writes it through the
 * controller, whose change signal updates the button. Both buttons lead to the same controller
 * call, one with the choice kept and the other with it cleared. The controller is held by
 * reference and must outlive the page.
 */
#include "Onboarding/CodesignStep.hpp"

#include "Onboarding/StepKit.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"

namespace tarvo {

QString CodesignStep::linkText() {
    return "Don't have a certificate yet? Follow the [codesigning instructions](" +
           QString::fromStdString(ServiceURL::help::codesigning().text()) + ") to create one.";
}

CodesignStep::CodesignStep(OnboardingController& controller, App app, const OnboardingViews& views,
                           QWidget* parent)
    : QWidget(parent) {
    setObjectName("codesignStep");
    auto* column = onboarding::pageColumn(this);
    column->addWidget(
        onboarding::secondaryText("Tarvo signs your releases with your Developer ID Application "
                                  "certificate before packaging and notarizing them."));
    column->addWidget(onboarding::secondaryText(linkText(), true, views.urlOpener));
    OnboardingViews::Binding<std::optional<CodesignIdentity>> selection{
        [&controller] { return controller.selectedCodesignIdentity(); },
        [&controller](std::optional<CodesignIdentity> identity) {
            controller.setSelectedCodesignIdentity(std::move(identity));
        }};
    column->addWidget(views.codesignPicker(selection));
    column->addStretch();
    auto* next = onboarding::actionButton("Continue", onboarding::orange(), "continueButton");
    auto* later =
        onboarding::actionButton("Set up later in Settings", onboarding::gray(), "setUpLaterButton");
    // The signal reports only later changes, so the state at construction is set here.
    next->setEnabled(controller.selectedCodesignIdentity().has_value());
    continue_ = next;
    following_ = controller.changed().connect([this, &controller](std::string_view property) {
        // continue_ is a QPointer and turns null if the button is destroyed, hence the test.
        if (property == OnboardingController::selectedCodesignIdentityProperty && continue_)
            continue_->setEnabled(controller.selectedCodesignIdentity().has_value());
    });
    connect(next, &QPushButton::clicked, this, [&controller, app] { controller.continueFromCodesign(app); });
    connect(later, &QPushButton::clicked, this, [&controller, app] {
        // Cleared before moving on, so the controller no longer holds an identity picked earlier
        // when it continues.
        controller.setSelectedCodesignIdentity(std::nullopt);
        controller.continueFromCodesign(app);
    });
    column->addWidget(onboarding::centred(next));
    column->addWidget(onboarding::centred(later));
}

} // namespace tarvo
