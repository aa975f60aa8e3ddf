/*
 * Draws the Sparkle setup page from its model and redraws the variable part when the model reports
 * a change. The constructor lays down the introduction, the method picker, an empty holder and the
 * continue button; rebuild() fills the holder with either the assistant's prompt or the manual
 * steps. Clicks go to the model, whose changed() signal leads back to rebuild(). The chosen file
 * and the applied mark live in the model, so they survive each redraw.
 */
#include "Onboarding/InfoPlistStep.hpp"

#include "Onboarding/StepKit.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"

#include <QHBoxLayout>

namespace tarvo {

namespace {

QLabel* subheading(const QString& markdown) {
    auto* label = new QLabel;
    // The text is set as converted Markdown, so the format is fixed to rich text instead of
    // leaving Qt to guess it from the string.
    label->setTextFormat(Qt::RichText);
    label->setText(onboarding::inlineMarkdown(markdown));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// The views, clipboard and clock are kept by reference because rebuild() and fileRow() use them
// after construction, so they must outlive the page.
InfoPlistStep::InfoPlistStep(OnboardingController& controller, App app, std::string publicKey,
                             const OnboardingViews& views, Clipboard& clipboard, Clock& clock,
                             QWidget* parent)
    : QWidget(parent), model_(controller, std::move(app), std::move(publicKey)), views_(views),
      clipboard_(clipboard), clock_(clock) {
    setObjectName("infoPlistStep");
    auto* column = onboarding::scrollingColumn(this);
    column->addWidget(onboarding::secondaryText(InfoPlistStepModel::introduction(), true, views.urlOpener));
    // Segment 1 starts selected to match the model's initial manual method. The two defaults have
    // to change together, or the picker would disagree with the content below it.
    QWidget* method = onboarding::segments({"AI Assistant", "Manual"}, 1, "setupMethod", [this](int index) {
        model_.setSetupMethod(index == 0 ? InfoPlistStepModel::SetupMethod::ai
                                         : InfoPlistStepModel::SetupMethod::manual);
    });
    // The picker's label is not drawn; assistive tools still read it.
    method->setAccessibleName("Setup method");
    column->addWidget(method);
    auto* holder = new QWidget;
    methodLayout_ = new QVBoxLayout(holder);
    methodLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(holder);
    auto* next = onboarding::actionButton("Continue", onboarding::orange(), "continueButton");
    connect(next, &QPushButton::clicked, this, [this] { model_.continueOn(); });
    column->addWidget(onboarding::centred(next));
    column->addStretch();
    connect(&model_, &InfoPlistStepModel::changed, this, &InfoPlistStep::rebuild);
    // The model emits changed() only on a later change, so the first content needs a direct call.
    rebuild();
}

// Returns one of three states: a select button while no file is chosen, the file's name with an
// apply button once there is one, and the name with a mark after a successful write. The model
// ignores a second choice, so the select button does not come back.
QWidget* InfoPlistStep::fileRow() {
    if (!model_.selectedPlist()) {
        auto* select =
            onboarding::actionButton("Select Info.plist...", QColor(0x0a, 0x84, 0xff), "selectPlistButton");
        // Choosing a file makes the model emit changed(), which runs rebuild() inside this click
        // and replaces the content holding the button.
        connect(select, &QPushButton::clicked, this,
                [this] { model_.choosePlist(views_.choosePlist(this)); });
        return select;
    }
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(onboarding::symbol("doc.fill", 14, tarvo::secondaryText()));
    layout->addWidget(
        onboarding::secondaryText(QString::fromStdString(model_.selectedPlist()->filename().string())));
    layout->addStretch();
    if (model_.plistApplied()) {
        auto* applied =
            onboarding::symbolLabel("checkmark.circle.fill", "Applied", onboarding::green(), true);
        applied->setObjectName("appliedLabel");
        layout->addWidget(applied, 0, Qt::AlignRight);
    } else {
        auto* apply = onboarding::actionButton("Apply", onboarding::orange(), "applyButton");
        connect(apply, &QPushButton::clicked, this, [this] { model_.apply(); });
        layout->addWidget(apply);
    }
    return row;
}

// Builds the method area anew and swaps it in as the last step. This also happens after a file is
// picked or applied, so state that must last belongs in the model, not in these widgets.
void InfoPlistStep::rebuild() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    if (model_.setupMethod() == InfoPlistStepModel::SetupMethod::ai) {
        column->addWidget(onboarding::secondaryText(InfoPlistStepModel::assistantText(), true));
        column->addWidget(
            views_.instructionsBox(model_.app().appcastURL(), model_.publicKey().toStdString()));
    } else {
        column->addWidget(subheading("1. Add update settings to `Info.plist`"));
        // The description is Markdown (the app's name as code), so the box gets it as content.
        auto* box = new QWidget;
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->addWidget(onboarding::secondaryText(model_.autoApplyDescription(), true));
        boxColumn->addWidget(new CrackDivider);
        // The button keeps its own width; the chosen file's row spans the card, "Applied" or
        // "Apply" at its end.
        boxColumn->addWidget(fileRow(), 0, model_.selectedPlist() ? Qt::Alignment() : Qt::AlignLeft);
        auto* autoApply = new QWidget;
        titledCard(autoApply, "Auto-Apply", std::nullopt)->column()->addWidget(box);
        column->addWidget(autoApply);
        column->addWidget(new CodeCopyBox("Or paste it yourself",
                                          "Add these lines to your `Info.plist` by hand.",
                                          model_.pasteSnippet(), clipboard_, clock_));
        column->addWidget(subheading("2. Add Sparkle to your app"));
        column->addWidget(new CodeCopyBox(
            "Add the package",
            "In your Xcode project: File › Add Packages… enter the following as the package repository URL:",
            InfoPlistStepModel::packageRepositoryURL(), clipboard_, clock_));
        column->addWidget(new CodeCopyBox(
            "Initialize the updater",
            "Initialize the `SPUStandardUpdaterController` in your app's `@main` entry point. Here is an "
            "example for "
            "SwiftUI. Alternatively add it to your app delegate's `didFinishLaunchingWithOptions` method.",
            InfoPlistStepModel::updaterExample(), clipboard_, clock_));
    }
    // On the first call methodContent_ is still null, as there is no earlier content to replace.
    onboarding::replaceContent(methodLayout_, methodContent_, content);
}

} // namespace tarvo
