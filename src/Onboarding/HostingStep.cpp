/*
 * Fills the page with the selector widget that the views supply and passes the app type it reports
 * straight on to the controller.
 */
#include "Onboarding/HostingStep.hpp"

#include <QVBoxLayout>

namespace tarvo {

HostingStep::HostingStep(OnboardingController& controller, const OnboardingViews& views, QWidget* parent)
    : QWidget(parent) {
    setObjectName("hostingStep");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto onSelect = [&controller](AppType type) { controller.selectHosting(type); };
    layout->addWidget(views.hostingSelector(onSelect));
}

} // namespace tarvo
