/*
 * Shows one of four states of the registration: no bundle yet, a bundle ready to register,
 * registration running, and registered. The page keeps no state of its own; rebuild() reads the
 * controller and makes the whole content anew. The buttons call into the controller, whose change
 * signal then brings control back to rebuild(). The click handlers therefore don't touch the
 * widgets themselves.
 */
#include "Onboarding/RegisterAppStep.hpp"

#include "Onboarding/StepKit.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"

#include <QProgressBar>

namespace tarvo {

// Both the controller and the views are kept by reference and must outlive the page, because the
// click handlers use them later. OnboardingScreen passes its own member for the views.
RegisterAppStep::RegisterAppStep(OnboardingController& controller, const OnboardingViews& views,
                                 QWidget* parent)
    : QWidget(parent), controller_(controller), views_(views), layout_(new QVBoxLayout(this)) {
    setObjectName("registerAppStep");
    layout_->setContentsMargins(0, 0, 0, 0);
    // These are the three properties rebuild() reads to choose its state. A state that depends on
    // another property needs that property here too, or the page goes stale.
    following_ = controller_.changed().connect([this](std::string_view property) {
        if (property == OnboardingController::bundleInfoProperty ||
            property == OnboardingController::isLoadingProperty ||
            property == OnboardingController::registeredAppProperty)
            rebuild();
    });
    rebuild();
}

// Builds the new content completely before it replaces the old one. The call can come from a click
// on a button in the old content, so that content isn't deleted here directly.
void RegisterAppStep::rebuild() {
    auto* content = new QWidget;
    auto* column = onboarding::pageColumn(content);
    const std::optional<BundleInfo>& bundle = controller_.bundleInfo();
    if (!bundle) {
        column->addStretch();
        column->addWidget(onboarding::heading("Select Your App"));
        column->addWidget(onboarding::secondaryText("Choose the .app bundle you want to register with Tarvo.",
                                                    false, nullptr, Qt::AlignCenter));
        auto* select = onboarding::actionButton("Select App", onboarding::orange(), "selectAppButton");
        connect(select, &QPushButton::clicked, this,
                [this] { onboarding::pickBundle(controller_, views_, this); });
        column->addWidget(onboarding::centred(select));
        column->addStretch();
    } else {
        auto* summary = new QWidget;
        auto* rows = new QVBoxLayout(summary);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        rows->addWidget(onboarding::bundleHeader(*bundle));
        rows->addWidget(new CrackDivider);
        rows->addWidget(new TextRow("Version", QString::fromStdString(bundle->versionDescription())));
        rows->addWidget(new CrackDivider);
        rows->addWidget(new TextRow("Minimum macOS", QString::fromStdString(bundle->minimumSystemVersion)));
        column->addWidget(onboarding::fullCard(summary));
        // Loading is tested before the registered app, so while a registration runs the page shows
        // progress and offers no button for a second one.
        if (controller_.isLoading()) {
            auto* progress = new QProgressBar;
            // An equal minimum and maximum of 0 makes Qt show a busy indicator instead of a
            // percentage.
            progress->setRange(0, 0);
            progress->setMaximumWidth(160);
            progress->setTextVisible(false);
            column->addWidget(onboarding::centred(progress));
            auto* text = onboarding::secondaryText("Registering app...", false, nullptr, Qt::AlignCenter);
            text->setObjectName("registeringText");
            column->addWidget(text);
        } else if (controller_.registeredApp()) {
            column->addWidget(onboarding::centred(onboarding::symbol("checkmark.circle.fill", 28, QColor())));
            auto* done = new QLabel("App Registered");
            done->setAlignment(Qt::AlignCenter);
            column->addWidget(done);
        } else {
            auto* registerButton =
                onboarding::actionButton("Register App", onboarding::orange(), "registerAppButton");
            connect(registerButton, &QPushButton::clicked, this, [this] { controller_.registerApp(); });
            column->addWidget(onboarding::centred(registerButton));
        }
        column->addStretch();
    }
    // content_ is a QPointer, so it turns null by itself if the old content is deleted elsewhere.
    onboarding::replaceContent(layout_, content_, content);
}

} // namespace tarvo
