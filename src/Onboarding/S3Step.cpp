#include "Onboarding/S3Step.hpp"

#include "Onboarding/StepKit.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"

#include <QLineEdit>

namespace tarvo {

S3Step::S3Step(OnboardingController& controller, const OnboardingViews& views, QWidget* parent)
    : QWidget(parent), controller_(controller), views_(views), layout_(new QVBoxLayout(this)) {
    setObjectName("s3Step");
    layout_->setContentsMargins(0, 0, 0, 0);
    following_ = controller_.changed().connect([this](std::string_view property) {
        if (property == OnboardingController::bundleInfoProperty)
            rebuild();
        else if (create_ && (property == OnboardingController::s3ConfigurationProperty ||
                             property == OnboardingController::isCreatingS3AppProperty))
            create_->setEnabled(controller_.canCreateS3App());
    });
    rebuild();
}

QWidget* S3Step::plainForm() {
    // Until the settings' S3 form is handed in: the two values a self-hosted app cannot do without.
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bucket =
        new TextFieldBox("Bucket Name", std::nullopt,
                         QString::fromStdString(controller_.s3Configuration().bucket), "tarvo-releases");
    bucket->field()->setObjectName("bucketField");
    connect(bucket->field(), &QLineEdit::textEdited, this, [this](const QString& text) {
        S3Configuration configuration = controller_.s3Configuration();
        configuration.bucket = text.trimmed().toStdString();
        controller_.setS3Configuration(configuration);
    });
    auto* base = new TextFieldBox(
        "Public Base URL",
        "The public URL where files are accessible (e.g., CloudFront distribution or S3 bucket URL).", {},
        QString::fromStdString(controller_.s3Configuration().publicBaseURL.text()));
    connect(base->field(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (std::optional<Url> url = Url::parse(text.toStdString())) {
            S3Configuration configuration = controller_.s3Configuration();
            configuration.publicBaseURL = *url;
            controller_.setS3Configuration(configuration);
        }
    });
    column->addWidget(bucket);
    column->addWidget(base);
    return form;
}

void S3Step::rebuild() {
    auto* content = new QWidget;
    auto* column = onboarding::scrollingColumn(content);
    const std::optional<BundleInfo>& bundle = controller_.bundleInfo();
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
        if (views_.s3Form) {
            OnboardingViews::Binding<S3Configuration> binding{
                [this] { return controller_.s3Configuration(); },
                [this](S3Configuration configuration) {
                    controller_.setS3Configuration(std::move(configuration));
                }};
            column->addWidget(views_.s3Form(bundle->identifier, controller_.keyChain(), binding));
        } else {
            column->addWidget(plainForm());
        }
        auto* create = onboarding::actionButton("Create App", onboarding::orange(), "createAppButton");
        create->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        create->setEnabled(controller_.canCreateS3App());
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
