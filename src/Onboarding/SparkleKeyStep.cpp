/*
 * Builds the two pages about the signing key, both complete after their constructors and without
 * any listening to the controller. Each button makes one call on the controller, and the wizard
 * moves on from there. The backup page brings the app and public key along and hands them back on
 * "Continue".
 */
#include "Onboarding/SparkleKeyStep.hpp"

#include "Onboarding/StepKit.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"

#include <algorithm>

namespace tarvo {

// The controller isn't kept as a member; the click handlers hold a reference to it, so it must
// outlive the page.
ImportLegacyKeyStep::ImportLegacyKeyStep(OnboardingController& controller, QWidget* parent)
    : QWidget(parent) {
    setObjectName("importLegacyKeyStep");
    auto* column = onboarding::pageColumn(this);
    column->addStretch();
    column->addWidget(onboarding::centred(onboarding::symbol("key.horizontal", 48, onboarding::orange())));
    column->addWidget(onboarding::heading("Existing Sparkle Key Found"));
    auto* question = onboarding::secondaryText("You have an existing Sparkle signing key. Would you like to "
                                               "use it for this app, or generate a new one?",
                                               false, nullptr, Qt::AlignCenter);
    // As wide as its text up to 320 points: a wrapped label left to itself takes far less.
    question->setMaximumWidth(320);
    // Takes the smaller of 320 and the text's width on one line plus 1. A text 200 wide gets a
    // minimum of 201 and stays on one line; one 500 wide gets 320, equal to the maximum, and wraps
    // at that width.
    question->setMinimumWidth(std::min(320, question->fontMetrics().horizontalAdvance(question->text()) + 1));
    column->addWidget(onboarding::centred(question));
    auto* use = onboarding::actionButton("Use Existing Key", onboarding::orange(), "useExistingKeyButton");
    auto* generate = onboarding::actionButton("Generate New Key", onboarding::gray(), "generateNewKeyButton");
    connect(use, &QPushButton::clicked, this, [&controller] { controller.confirmImportLegacyKey(); });
    connect(generate, &QPushButton::clicked, this, [&controller] { controller.generateNewKey(); });
    column->addWidget(onboarding::centred(use));
    column->addWidget(onboarding::centred(generate));
    column->addStretch();
}

// The text is Markdown, so the brackets and parentheses around the link are syntax and must stay
// paired when the wording changes.
QString BackupKeyStep::explanation() {
    return "Your signing key lives in your Mac's keychain. We recommend keeping a copy in a password manager "
           "too, so "
           "you don't lose it if you switch machines or wipe your system. If it ever does go missing, you "
           "can "
           "[rotate the key](https://sparkle-project.org/documentation/#rotating-signing-keys) to resume "
           "signing "
           "updates.";
}

// The views and the private key are used during construction alone and not stored by the page, so
// these references need not outlive the call. The key's text does pass into the copy box.
BackupKeyStep::BackupKeyStep(OnboardingController& controller, App app, const SecretText& privateKey,
                             std::string publicKey, const OnboardingViews& views, Clipboard& clipboard,
                             Clock& clock, QWidget* parent)
    : QWidget(parent) {
    setObjectName("backupKeyStep");
    auto* column = onboarding::scrollingColumn(this);
    column->addWidget(onboarding::secondaryText(explanation(), true, views.urlOpener));
    auto* key = new TextCopyBox("Private Key", std::nullopt, QString::fromStdString(privateKey.reveal()),
                                true, clipboard, clock);
    key->setObjectName("privateKeyBox");
    column->addWidget(key);
    auto* next = onboarding::actionButton("Continue", onboarding::orange(), "continueButton");
    next->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The handler owns its app and public key, so it doesn't depend on the step that supplied
    // them, which the controller may replace. They are passed on without being moved out, so a
    // second click would still send the full values.
    connect(next, &QPushButton::clicked, this,
            [&controller, app = std::move(app), publicKey = std::move(publicKey)] {
                controller.confirmKeyBackup(app, publicKey);
            });
    column->addWidget(next);
    column->addStretch();
}

} // namespace tarvo
