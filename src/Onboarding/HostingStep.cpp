#include "Onboarding/HostingStep.hpp"

#include "Onboarding/StepKit.hpp"

#include <QHBoxLayout>

namespace tarvo {

namespace {

/// Until the settings' hosting selector is handed in: the question and one button per hosting.
QWidget* plainSelector(const std::function<void(AppType)>& onSelect) {
    auto* selector = new QWidget;
    auto* column = onboarding::pageColumn(selector);
    column->addStretch();
    column->addWidget(onboarding::heading("How do you want to host your releases?"));
    column->addWidget(onboarding::secondaryText(
        "Choose where your app updates will be stored and served from.", false, nullptr, Qt::AlignCenter));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* service = onboarding::actionButton("Tarvo", onboarding::orange(), "hostingTarvo");
    auto* s3 = onboarding::actionButton("Self-Managed S3", onboarding::orange(), "hostingS3");
    QObject::connect(service, &QPushButton::clicked, selector, [onSelect] { onSelect(AppType::tarvo); });
    QObject::connect(s3, &QPushButton::clicked, selector, [onSelect] { onSelect(AppType::s3); });
    row->addStretch();
    row->addWidget(service);
    row->addWidget(s3);
    row->addStretch();
    column->addLayout(row);
    column->addStretch();
    return selector;
}

} // namespace

HostingStep::HostingStep(OnboardingController& controller, const OnboardingViews& views, QWidget* parent)
    : QWidget(parent) {
    setObjectName("hostingStep");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto onSelect = [&controller](AppType type) { controller.selectHosting(type); };
    layout->addWidget(views.hostingSelector ? views.hostingSelector(onSelect) : plainSelector(onSelect));
}

} // namespace tarvo
