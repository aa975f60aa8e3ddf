/*
 * Draws the notarization page in two layers that change at different rates. rebuildMode() creates
 * the input fields and runs once at the start and again when the mode switches; refresh() runs on
 * each change of the model and replaces just the action area and the error. This split lets the
 * user type without losing the field in use, since each edit goes to the model and comes back as
 * changed(). The model decides which action is available, and the page mirrors it.
 */
#include "Onboarding/NotarizationStep.hpp"

#include "Onboarding/StepKit.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"

#include <QLineEdit>
#include <QProgressBar>

namespace tarvo {

using Mode = NotarizationStepModel::Mode;

// The address is placed inside a Markdown link, so the text has to be shown by a label that
// renders Markdown, as the constructor does.
QString NotarizationStep::manualLinkText() {
    return "Prefer to do this yourself? You can set up notarization manually by following the [codesigning "
           "instructions](" +
           QString::fromStdString(ServiceURL::help::codesigning().text()) + ").";
}

// The opener is kept in a member as well because rebuildMode() creates another link whenever it
// builds the create mode.
NotarizationStep::NotarizationStep(OnboardingController& controller, App app, const OnboardingViews& views,
                                   QWidget* parent)
    : QWidget(parent), model_(controller, std::move(app)), urlOpener_(views.urlOpener) {
    setObjectName("notarizationStep");
    auto* column = onboarding::scrollingColumn(this);
    column->addWidget(
        onboarding::secondaryText("Notarization lets Tarvo submit your releases to Apple so they open "
                                  "without Gatekeeper warnings. It uses a notarytool keychain profile."));
    column->addWidget(onboarding::secondaryText(manualLinkText(), true, views.urlOpener));
    // Segment 0 stands for the create mode, both in the starting selection and in the callback;
    // reordering the titles means changing both.
    column->addWidget(onboarding::segments(
        {"Set one up for me", "I already have a profile"}, 0, "notarizationMode",
        [this](int index) { model_.setMode(index == 0 ? Mode::create : Mode::existing); }));
    auto* holder = new QWidget;
    modeLayout_ = new QVBoxLayout(holder);
    modeLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(holder);
    auto* errorHolder = new QWidget;
    errorLayout_ = new QVBoxLayout(errorHolder);
    errorLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(errorHolder);
    auto* later =
        onboarding::actionButton("Set up later in Settings", onboarding::gray(), "setUpLaterButton");
    connect(later, &QPushButton::clicked, this, [this] { model_.skip(); });
    column->addWidget(onboarding::centred(later));
    column->addStretch();
    connect(&model_, &NotarizationStepModel::changed, this, &NotarizationStep::refresh);
    // refresh() rebuilds the fields only if the model's mode differs from shownMode_, which
    // already starts as create. The direct call is therefore needed to build the first fields, and
    // it must come first because it sets the actionLayout_ that refresh() fills.
    rebuildMode();
    refresh();
}

// Sets the field's starting text and sends later typing to the given setter of the model.
// textEdited fires for the user's edits but not for setText(), so filling a field from the model
// does not write back to it.
QLineEdit* NotarizationStep::bind(QLineEdit* field, const QString& value,
                                  void (NotarizationStepModel::*set)(const QString&)) {
    field->setText(value);
    connect(field, &QLineEdit::textEdited, this, [this, set](const QString& text) { (model_.*set)(text); });
    return field;
}

// Replaces the fields with those of the current mode, filled from the model, so values typed
// earlier return after a switch. It leaves the new action area empty; refresh() has to follow to
// put a button there.
void NotarizationStep::rebuildMode() {
    shownMode_ = model_.mode();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    if (shownMode_ == Mode::create) {
        auto* rows = new QWidget;
        auto* rowColumn = new QVBoxLayout(rows);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(8);
        // Each entry pairs a row's texts with its current value and its setter, so the loop can
        // create and bind the rows alike. Adding a credential means one more entry here plus its
        // setter and its check in the model.
        const struct {
            const char* label;
            const char* prompt;
            bool secure;
            const char* objectName;
            const QString& value;
            void (NotarizationStepModel::*set)(const QString&);
        } fields[] = {
            {"Apple ID", "name@example.com", false, "appleIDField", model_.appleID(),
             &NotarizationStepModel::setAppleID},
            {"App-Specific Password", "abcd-efgh-ijkl-mnop", true, "passwordField", model_.password(),
             &NotarizationStepModel::setPassword},
            {"Team ID", "ABCDE12345", false, "teamIDField", model_.teamID(),
             &NotarizationStepModel::setTeamID},
            {"Profile Name", "notarytool-password", false, "profileNameField", model_.profileName(),
             &NotarizationStepModel::setProfileName},
        };
        for (const auto& field : fields) {
            // A divider goes before each row except the first: the layout is empty on the first
            // pass, and four fields end up with three dividers, seven items in all.
            if (rowColumn->count() > 0)
                rowColumn->addWidget(new CrackDivider);
            auto* row = new TextFieldRow(QString(field.label), {}, field.prompt, field.secure);
            row->field()->setObjectName(field.objectName);
            bind(row->field(), field.value, field.set);
            rowColumn->addWidget(row);
        }
        column->addWidget(new CustomBox("Apple ID Credentials",
                                        "Tarvo does not store these credentials. They are passed to Apple's "
                                        "notarytool once to create a profile in your local keychain.",
                                        rows));
        column->addWidget(
            onboarding::secondaryText("[Create an app-specific password at "
                                      "appleid.apple.com](https://appleid.apple.com/account/manage)",
                                      true, urlOpener_));
    } else {
        auto* box =
            new TextFieldBox("Profile Name",
                             "The notarytool keychain profile to use. Verification contacts Apple and takes "
                             "a few seconds.",
                             {}, "notarytool-password");
        box->field()->setObjectName("profileNameField");
        // Both modes bind the same profile name, so a name typed in one appears in the other.
        bind(box->field(), model_.profileName(), &NotarizationStepModel::setProfileName);
        column->addWidget(box);
    }
    auto* actionHolder = new QWidget;
    actionLayout_ = new QVBoxLayout(actionHolder);
    actionLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(actionHolder);
    // The old action belongs to the content about to be replaced. Clearing the pointer keeps
    // refresh() from treating it as the occupant of the new action layout.
    action_ = nullptr;
    onboarding::replaceContent(modeLayout_, modeContent_, content);
}

// Brings the page in line with the model after any change. The mode is checked first, because a
// rebuild supplies the layout that the action goes into.
void NotarizationStep::refresh() {
    if (model_.mode() != shownMode_)
        rebuildMode();
    QWidget* action = nullptr;
    // A running job takes precedence over the mode's buttons, so there is no button to start a
    // second one while the first is under way.
    if (model_.isWorking()) {
        auto* working = new QWidget;
        auto* row = new QVBoxLayout(working);
        auto* progress = new QProgressBar;
        // Equal bounds of zero make Qt show a busy indicator, as the length of the job is unknown.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(160);
        row->addWidget(onboarding::centred(progress));
        auto* text = onboarding::secondaryText(model_.mode() == Mode::create ? "Storing credentials..."
                                                                             : "Contacting Apple...",
                                               false, nullptr, Qt::AlignCenter);
        text->setObjectName("workingText");
        row->addWidget(text);
        action = working;
    } else if (model_.mode() == Mode::create) {
        auto* create = onboarding::actionButton("Create Profile & Continue", onboarding::orange(),
                                                "createProfileButton");
        // The button draws its title as typed; the toolkit would read the "&" as a mnemonic.
        create->setAccessibleName(create->text());
        // The button is made anew on each change, so it turns on with the edit that fills the last
        // empty field and off again when one is cleared.
        create->setEnabled(model_.canCreate());
        connect(create, &QPushButton::clicked, this, [this] { model_.createProfile(); });
        action = onboarding::centred(create);
    } else if (model_.isVerified()) {
        // Appears once the name has been verified. Editing the name clears that mark in the model,
        // and the next refresh() brings the verify button back.
        auto* next = onboarding::actionButton("Continue", onboarding::orange(), "continueButton");
        connect(next, &QPushButton::clicked, this, [this] { model_.continueVerified(); });
        action = onboarding::centred(next);
    } else {
        auto* verify = onboarding::actionButton("Verify", onboarding::orange(), "verifyButton");
        verify->setEnabled(model_.canVerify());
        connect(verify, &QPushButton::clicked, this, [this] { model_.verify(); });
        action = onboarding::centred(verify);
    }
    onboarding::replaceContent(actionLayout_, action_, action);

    QWidget* error = nullptr;
    if (model_.inlineError()) {
        error = onboarding::symbolLabel("exclamationmark.triangle.fill", *model_.inlineError(),
                                        onboarding::red());
        error->setObjectName("inlineError");
    } else {
        // An empty widget takes the place of the message, so an error from an earlier attempt
        // disappears once the model has cleared it.
        error = new QWidget;
    }
    onboarding::replaceContent(errorLayout_, inlineError_, error);
}

} // namespace tarvo
