/*
 * Lets the user pick a bundle and then edit the storage settings for it and create the app. A new
 * bundle rebuilds the content, while a change to the settings or to the running creation just
 * updates the create button. Values typed in the form go through a binding to the controller,
 * whose change signal then decides whether the button is enabled.
 */
#include "Onboarding/S3Step.hpp"

#include "Onboarding/StepKit.hpp"
#include "TarvoUI/Kit/Cards.hpp"

namespace tarvo {

S3Step::S3Step(OnboardingController& controller, const OnboardingViews& views, QWidget* parent)
    : QWidget(parent), controller_(controller), views_(views), layout_(new QVBoxLayout(this)) {
    setObjectName("s3Step");
    layout_->setContentsMargins(0, 0, 0, 0);
    // A settings change must not rebuild: that would replace the form, and with it the focus and
    // cursor, while the user types in it.
    following_ = controller_.changed().connect([this](std::string_view property) {
        if (property == OnboardingController::bundleInfoProperty)
            rebuild();
        else if (create_ && (property == OnboardingController::s3ConfigurationProperty ||
                             property == OnboardingController::isCreatingS3AppProperty))
            create_->setEnabled(controller_.canCreateS3App());
    });
    rebuild();
}

void S3Step::rebuild() {
    auto* content = new QWidget;
    auto* column = onboarding::scrollingColumn(content);
    const std::optional<BundleInfo>& bundle = controller_.bundleInfo();
    // The old button may outlive this call for a moment, so the pointer is cleared by hand. It
    // stays null without a bundle, and the change handler then skips it.
    create_ = nullptr;
    if (!bundle) {
        column->addStretch();
        column->addWidget(onboarding::heading("Select Your App"));
        column->addWidget(onboarding::secondaryText("Choose the .app bundle you want to set up.", false,
                                                    nullptr, Qt::AlignCenter));
        auto* select = onboarding::actionButton("Select App", onboarding::orange(), "selectAppButton");
        select->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(select, &QPushButton::clicked, this,
                [this] { onboarding::pickBundle(controller_, views_, this); });
        column->addWidget(select);
        column->addStretch();
    } else {
        column->addWidget(onboarding::fullCard(onboarding::bundleHeader(*bundle)));
        // The form reads and writes through the controller, so the page holds no second copy of
        // the configuration that could differ.
        OnboardingViews::Binding<S3Configuration> binding{[this] { return controller_.s3Configuration(); },
                                                          [this](S3Configuration configuration) {
                                                              controller_.setS3Configuration(
                                                                  std::move(configuration));
                                                          }};
        column->addWidget(views_.s3Form(bundle->identifier, controller_.s3FormKeyChain(), binding));
        auto* create = onboarding::actionButton("Create App", onboarding::orange(), "createAppButton");
        create->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The change handler covers later changes; the starting state has to be set here.
        create->setEnabled(controller_.canCreateS3App());
        // The completion captures the controller and not the page, because the page may be gone by
        // the time it runs. The controller must still exist then. A null error means success and
        // needs nothing here; any other is handed to the controller, where OnboardingScreen picks
        // it up for its alert.
        connect(create, &QPushButton::clicked, this, [this] {
            OnboardingController& controller = controller_;
            controller.createS3App([&controller](std::exception_ptr error) {
                if (error)
                    controller.setError(error);
            });
        });
        create_ = create;
        column->addWidget(create);
    }
    onboarding::replaceContent(layout_, content_, content);
}

} // namespace tarvo
