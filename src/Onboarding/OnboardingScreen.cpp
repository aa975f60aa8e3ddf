/*
 * Builds the wizard's frame once and then swaps the page inside it as the controller moves from
 * step to step. A change of the current step leads to showStep(), which rewrites the title and
 * counter and puts the widget from makePage() in place of the old page. Errors take a second path:
 * the controller's error opens the alert, and closing the alert clears the error again. The pages
 * get the controller by reference and work on it directly, so the screen learns of their actions
 * through the controller's change signal.
 */
#include "Onboarding/OnboardingScreen.hpp"

#include "Onboarding/CodesignStep.hpp"
#include "Onboarding/FinishStep.hpp"
#include "Onboarding/ForkStep.hpp"
#include "Onboarding/HostingStep.hpp"
#include "Onboarding/InfoPlistStep.hpp"
#include "Onboarding/NotarizationStep.hpp"
#include "Onboarding/RegisterAppStep.hpp"
#include "Onboarding/S3Step.hpp"
#include "Onboarding/SparkleKeyStep.hpp"
#include "Onboarding/StepKit.hpp"
#include "TarvoUI/Kit/Cards.hpp"

#include <QHBoxLayout>
#include <QLabel>

namespace tarvo {

using Kind = OnboardingStep::Kind;

OnboardingScreen::OnboardingScreen(OnboardingController& controller, std::function<void(const App&)> onDone,
                                   OnboardingViews views, QWidget* parent, Clipboard& clipboard, Clock& clock)
    : QWidget(parent), controller_(controller), onDone_(std::move(onDone)), views_(std::move(views)),
      clipboard_(clipboard), clock_(clock), errorAlert_(new ErrorAlert(this)) {
    setObjectName("onboardingScreen");
    setFixedSize(480, 480);
    // A child widget doesn't paint its palette's window colour unless this is on, so the dark grey
    // set below would not show.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.18f, 0.18f, 0.18f));
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const HeaderBand header = headerBand();
    QHBoxLayout* row = header.row;
    // In Qt a negative spacing means the default one, taken from the parent layout or the style.
    row->setSpacing(-1);
    title_ = new QLabel;
    title_->setObjectName("onboardingTitle");
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setWeight(QFont::Medium);
    title_->setFont(titleFont);
    counter_ = new QLabel;
    counter_->setObjectName("onboardingCounter");
    QPalette counterPalette = counter_->palette();
    counterPalette.setColor(QPalette::WindowText, tertiaryText());
    counter_->setPalette(counterPalette);
    row->addWidget(title_);
    row->addStretch();
    row->addWidget(counter_);
    column->addWidget(header.widget);
    auto* body = new QWidget;
    body_ = new QVBoxLayout(body);
    body_->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the page all the height the header leaves.
    column->addWidget(body, 1);

    // The connection is the last member and so the first destroyed: it ends before the QWidget
    // base deletes the labels and the alert that the handler uses. A cleared error also arrives
    // here as a change, and the test for a non-null error keeps it from opening an empty alert.
    following_ = controller_.changed().connect([this](std::string_view property) {
        if (property == OnboardingController::currentStepProperty)
            showStep();
        else if (property == OnboardingController::errorProperty && controller_.error())
            errorAlert_->present(controller_.error());
    });
    // Dismissing the alert, by any means, empties the wizard's error.
    connect(errorAlert_, &ErrorAlert::changed, this, [this] {
        // The alert's signal also comes when it opens, so the error is cleared just when the alert
        // is closed and an error is still set.
        if (!errorAlert_->isPresented() && controller_.error())
            controller_.setError(nullptr);
    });
    // The handler above reacts to later changes, so the first page has to be put up by hand.
    showStep();
}

// Returns a new page without a parent; replaceContent() in showStep() takes it from there. The
// cases that dereference step.app() rely on the OnboardingStep factories, which fill in the app
// for exactly these kinds.
QWidget* OnboardingScreen::makePage() {
    const OnboardingStep& step = controller_.currentStep();
    switch (step.kind()) {
    case Kind::chooseHosting:
        return new HostingStep(controller_, views_);
    case Kind::registerApp:
        return new RegisterAppStep(controller_, views_);
    case Kind::configureS3:
        return new S3Step(controller_, views_);
    case Kind::importLegacyKey:
        return new ImportLegacyKeyStep(controller_);
    case Kind::backupKey:
        return new BackupKeyStep(controller_, *step.app(), step.privateKey(), step.publicKey(), views_,
                                 clipboard_, clock_);
    case Kind::configureSparkle:
        return new InfoPlistStep(controller_, *step.app(), step.publicKey(), views_, clipboard_, clock_);
    case Kind::fork:
        return new ForkStep(controller_, *step.app());
    case Kind::codesign:
        return new CodesignStep(controller_, *step.app(), views_);
    case Kind::notarization:
        return new NotarizationStep(controller_, *step.app(), views_);
    case Kind::finish:
        return new FinishStep(*step.app(), step.isFullSetup(), onDone_, views_);
    }
    // Each Kind returns above, so this is reached just for a value outside the enum.
    return new QWidget;
}

void OnboardingScreen::showStep() {
    title_->setText(controller_.currentStep().title());
    counter_->setText(QString::number(controller_.stepNumber()) + "/" +
                      QString::number(controller_.totalSteps()));
    // The old page may be the one whose button moved the wizard on: it goes once its click is done.
    onboarding::replaceContent(body_, page_, makePage());
}

} // namespace tarvo
