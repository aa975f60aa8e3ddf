/*
 * Shows an imported build on its way to being released: a header with one action button above a
 * stack that holds either the editing form or a face for publishing, published or failed. State
 * lives in the model; clicks and edits call it, it signals changed, and refresh() brings the
 * widgets in line with it. The form is built once and stays at index 0, while faces are built anew
 * and replaced. Errors and the notarization warning are also opened from refresh(), each
 * remembered so that a repeated signal does not present it twice.
 */
#include "TarvoApp/Release/ReleaseScreen.hpp"

#include "TarvoApp/Release/ReleaseParts.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoUI/Kit/AppIcon.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/Color.hpp"
#include "TarvoUI/Kit/Confirmation.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Kit/TypedText.hpp"
#include "TarvoUI/Support/UrlOpener.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvo {

namespace {

QColor windowBackground() { return QColor::fromRgbF(0.18f, 0.18f, 0.18f); }

QLabel* label(const QString& text, double scale, QFont::Weight weight, std::optional<QColor> colour = {}) {
    QLabel* label = typedLabel(text);
    QFont font = label->font();
    // Sizes are relative to the label's own font: a base of 13 points at scale 1.3 gives 16.9.
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    label->setFont(font);
    if (colour) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *colour);
        label->setPalette(palette);
    }
    return label;
}

QString text(const std::string& value) { return QString::fromStdString(value); }

/// A face of the content area: a centred column, padded 24.
QWidget* centredColumn(const std::vector<QWidget*>& items, int spacing) {
    auto* face = new QWidget;
    auto* layout = new QVBoxLayout(face);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(spacing);
    // The stretches above and below keep the items in the vertical middle while there is room to
    // spare.
    layout->addStretch();
    // Cards span the column; everything else sits in its middle.
    for (QWidget* item : items)
        if (item->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding)
            layout->addWidget(item);
        else
            layout->addWidget(item, 0, Qt::AlignHCenter);
    layout->addStretch();
    return face;
}

} // namespace

ReleaseScreen::ReleaseScreen(std::unique_ptr<ReleaseScreenModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), alert_(new ErrorAlert(this)),
      controllerAlert_(new ErrorAlert(this)) {
    setObjectName("releaseScreen");
    setMinimumWidth(500);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, windowBackground());
    setPalette(palette);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    const HeaderBand header = headerBand();
    QHBoxLayout* row = header.row;
    // The model is used from here on without a check, so the caller must pass one.
    const BundleInfo& bundle = model_->importedBundle().bundleInfo();
    row->addWidget(new AppIcon(bundle.appIcon, 32));
    QLabel* name = label(text(bundle.name), 1.3, QFont::Medium);
    // The name comes from the imported build and has to appear as it stands, without being read as
    // markup.
    name->setTextFormat(Qt::PlainText);
    name->setObjectName("bundleName");
    row->addWidget(name);
    row->addStretch();
    action_ = new HeaderButton(model_->actionLabel());
    action_->setObjectName("releaseAction");
    connect(action_, &QPushButton::clicked, this, [this] { model_->performAction(); });
    row->addWidget(action_);
    root->addWidget(header.widget);

    // Qt maps CTRL to the Command key on macOS. The shortcut calls publishAction() directly and
    // not through the button, so it has to ask hasShortcut() itself.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (model_->hasShortcut())
            model_->publishAction();
    });

    // The form must be the first page added, because refresh() returns to it by index 0. The fixed
    // height keeps the area the same size whichever page shows.
    content_ = new QStackedWidget;
    content_->setFixedHeight(height);
    auto* scroll = new QScrollArea;
    // Tab goes straight to the controls inside, which it scrolls into view: the area itself
    // would be a stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setObjectName("editingForm");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(makeForm());
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget turns on the background fill of the widget it is given, so switching it off has to
    // come after that call.
    scroll->widget()->setAutoFillBackground(false);
    content_->addWidget(scroll);
    root->addWidget(content_);

    // Once the alert has closed, the error it showed is taken out of the model. An error that has
    // replaced it in the meantime no longer equals shownError_ and is left for refresh() to
    // present.
    connect(alert_, &ErrorAlert::changed, this, [this] {
        if (!alert_->isPresented() && model_->error() == shownError_) {
            shownError_ = nullptr;
            model_->clearError();
        }
    });
    connect(controllerAlert_, &ErrorAlert::changed, this, [this] {
        if (!controllerAlert_->isPresented() &&
            model_->releaseController().error() == shownControllerError_ && shownControllerError_) {
            // Forgotten before setError, which may lead to a changed signal and so back into
            // refresh(). It also lets the same error be presented again if it returns later.
            shownControllerError_ = nullptr;
            model_->releaseController().setError(nullptr);
        }
    });
    // Connected and called last, since refresh() uses the header button, the notes, the option
    // cards and the stack built above.
    connect(model_.get(), &ReleaseScreenModel::changed, this, [this] { refresh(); });
    refresh();
}

ReleaseScreen::~ReleaseScreen() = default;

void ReleaseScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the screen is shown again, not just the first time, so
    // appear() has to cope with repeated calls.
    model_->appear();
}

QWidget* ReleaseScreen::makeForm() {
    ReleaseControlling& controller = model_->releaseController();
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);
    // The callback asks the model for its controller at each edit and does not hold on to the
    // reference above.
    notes_ = new ReleaseNotesEditor(controller.releaseNotes(), [this](const std::string& notes) {
        model_->releaseController().setReleaseNotes(notes);
    });
    layout->addWidget(notes_);
    // A layout of its own marks the box's place in the form, so refresh() can exchange the box
    // without disturbing its neighbours.
    infoHolder_ = new QVBoxLayout;
    infoHolder_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(infoHolder_);
    info_ = makeInformationBox();
    infoHolder_->addWidget(info_);

    // Pairs an option with its getter and setter, so that one loop can make the four cards. They
    // appear in the order of the table, which is not the enum's.
    struct Option {
        ReleaseOption option;
        bool (ReleaseControlling::*get)() const;
        void (ReleaseControlling::*set)(bool);
    };
    const Option options[] = {
        {ReleaseOption::beta, &ReleaseControlling::isBeta, &ReleaseControlling::setBeta},
        {ReleaseOption::phasedRollout, &ReleaseControlling::isPhasedRollout,
         &ReleaseControlling::setPhasedRollout},
        {ReleaseOption::critical, &ReleaseControlling::isCritical, &ReleaseControlling::setCritical},
        {ReleaseOption::published, &ReleaseControlling::isPublished, &ReleaseControlling::setPublished}};
    for (const Option& option : options) {
        // The setter is copied into the closure because the table is gone once makeForm returns.
        auto* card = new ReleaseOptionCard(
            option.option, (controller.*option.get)(),
            [this, set = option.set](bool on) { (model_->releaseController().*set)(on); });
        // refresh() goes through these pairs later and sets each card to what its getter then
        // returns.
        options_.emplace_back(card,
                              [this, get = option.get] { return (model_->releaseController().*get)(); });
        layout->addWidget(card);
    }
    layout->addStretch();
    return form;
}

QWidget* ReleaseScreen::makeInformationBox() {
    const BundleInfo& bundle = model_->importedBundle().bundleInfo();
    ReleaseControlling& controller = model_->releaseController();
    // Remembered as the box is built, so refresh() can tell when the notarization row is out of
    // date. The other rows read their values at the same moment and are renewed along with it.
    shownAssessment_ = model_->notarizationAssessment();
    // An app is always passed here, so the feed URL row compares at once and never shows its
    // spinner.
    QWidget* box = rowsCard({
        new TextRow("Bundle Identifier", text(bundle.identifier)),
        new TextRow("Version", text(bundle.versionDescription())),
        new TextRow("Minimum macOS Version", text(bundle.minimumSystemVersion)),
        feedURLTextRow(bundle.sparkleFeedURL, controller.app()),
        publicKeyTextRow(bundle.sparklePublicEDKey, controller.publicKey()),
        notarizationTextRow(shownAssessment_),
    });
    box->setObjectName("informationBox");
    return box;
}

// Builds a new face on each call and leaves it to refresh() to put it in the stack and remove the
// old one. It must not be asked for Display::editing, which would end in the failure branch.
QWidget* ReleaseScreen::makeFace(ReleaseScreenModel::Display display) {
    using Display = ReleaseScreenModel::Display;
    const App& app = model_->releaseController().app();
    QWidget* face = nullptr;
    if (display == Display::publishing) {
        auto* progress = new QProgressBar;
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(200);
        // A progress bar's default horizontal policy is Expanding, which centredColumn would take
        // for a card; Fixed puts the bar in the middle.
        progress->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        QLabel* step = label(model_->stepText(), 1.1, QFont::Medium, secondaryText());
        step->setObjectName("publishingStep");
        face = centredColumn({progress, step}, 16);
        face->setObjectName("face.publishing");
    } else if (display == Display::published) {
        // The model must have its published release by the time it reports this display, as it is
        // read here without a check.
        const Release release = *model_->publishedRelease();
        const BundleInfo& bundle = model_->importedBundle().bundleInfo();
        std::vector<QWidget*> items;
        if (app.iconURL())
            items.push_back(new AppIcon(app.iconURL(), 80));
        // The headline is rich text for the sake of the bold version, so name and version are
        // escaped: a "<" in a name could otherwise be read as the start of a tag.
        auto* headline =
            new QLabel(text(app.name()).toHtmlEscaped() + " <b>" +
                       text(release.versionDescription()).toHtmlEscaped() + "</b> has been published!");
        headline->setTextFormat(Qt::RichText);
        headline->setObjectName("publishedHeadline");
        items.push_back(headline);
        // Without a previous release the size is shown with no badge.
        const std::optional<Release> previous = model_->previousRelease();
        QWidget* card = rowsCard({
            new TextRow("Version", text(bundle.versionDescription())),
            new TextRow("Minimum macOS Version", text(bundle.minimumSystemVersion)),
            new TextRow("Size",
                        new FileSizeComparisonView(
                            release.fileSize, previous ? std::optional(previous->fileSize) : std::nullopt)),
        });
        items.push_back(card);
        if (const std::optional<Url> link = app.downloadURL()) {
            auto* box =
                new TextCopyBox("Download Link",
                                "Always downloads the latest release. Share it on your website or download "
                                "page. Downloads are tracked anonymously.",
                                text(link->text()), false);
            box->setObjectName("downloadLink");
            // Expanding is the sign by which centredColumn gives an item the full width.
            box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            items.push_back(box);
        }
        face = centredColumn(items, 16);
        face->setObjectName("face.published");
    } else {
        auto* symbol = new QLabel;
        symbol->setPixmap(symbolPixmap("exclamationmark.triangle.fill", 48, namedColour("yellow")));
        QLabel* title = label("Upload Failed", 1.3, QFont::DemiBold);
        // A retry that waits for another writer of the appcast says so in place of the failure.
        const QString waiting = model_->lockWaitText();
        QLabel* message = label(
            waiting.isEmpty() ? QString("The binary upload did not complete. Please try again.") : waiting,
            0.95, QFont::Normal, secondaryText());
        message->setObjectName("uploadFailedMessage");
        message->setAlignment(Qt::AlignCenter);
        auto* buttons = new QWidget;
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        // Retry is the way forward; Cancel stands back in grey.
        auto* cancel = new HeaderButton("Cancel", Color::secondaryButtonFill());
        cancel->setObjectName("cancelUpload");
        connect(cancel, &QPushButton::clicked, this, [this] { model_->cancelUpload(); });
        auto* retry = new HeaderButton("Retry");
        retry->setObjectName("retryUpload");
        connect(retry, &QPushButton::clicked, this, [this] { model_->retry(); });
        row->addWidget(cancel);
        row->addWidget(retry);
        face = centredColumn({symbol, title, message, buttons}, 16);
        face->setObjectName("face.uploadFailed");
    }
    return face;
}

// Returns the part of a face's text that can change while the display stays the same, or nothing
// for the other displays. refresh() compares it to decide on a rebuild, so a further changing text
// on a face has to be included here or it would go stale.
QString ReleaseScreen::faceText() const {
    using Display = ReleaseScreenModel::Display;
    switch (model_->display()) {
    case Display::publishing:
        return model_->stepText();
    case Display::uploadFailed:
        return model_->lockWaitText();
    default:
        return {};
    }
}

void ReleaseScreen::refresh() {
    using Display = ReleaseScreenModel::Display;
    action_->setText(model_->actionLabel());
    action_->setState(model_->buttonState());
    action_->updateGeometry();

    ReleaseControlling& controller = model_->releaseController();
    // Values already shown are ignored by setNotes and setOn, so a refresh during typing neither
    // moves the cursor nor calls back into the controller for them.
    notes_->setNotes(controller.releaseNotes());
    for (auto& [card, value] : options_)
        card->setOn(value());
    if (model_->notarizationAssessment() != shownAssessment_) {
        QWidget* fresh = makeInformationBox();
        // replaceWidget hands back the old layout item, which the caller has to delete. The item
        // is not the widget, so the old box is disposed of separately.
        delete infoHolder_->replaceWidget(info_, fresh);
        info_->deleteLater();
        info_ = fresh;
    }

    const Display display = model_->display();
    if (display == Display::editing) {
        content_->setCurrentIndex(0);
        // Forgetting the last display makes the next face count as new, even if it is of the same
        // kind. The old face stays in the stack, out of sight, until another takes its place.
        faceDisplay_.reset();
    } else if (display != faceDisplay_ || faceText() != faceStep_) {
        // A move from one publishing step to the next keeps the display but changes faceText(), so
        // it gets a new face too.
        QWidget* fresh = makeFace(display);
        content_->addWidget(fresh);
        // The new face is made current before the old one is removed, so the stack does not fall
        // back on another page in between.
        content_->setCurrentWidget(fresh);
        if (face_) {
            content_->removeWidget(face_);
            // Deletion is put off because this may run inside a click on the old face's own Retry
            // or Cancel button, which has to outlive its handler.
            face_->deleteLater();
        }
        face_ = fresh;
        faceDisplay_ = display;
        faceStep_ = faceText();
    }

    if (model_->error() && model_->error() != shownError_) {
        // refresh() runs on every change, so the error is noted here to keep the same one from
        // being presented again while the model still holds it.
        shownError_ = model_->error();
        alert_->present(shownError_);
    }
    if (controller.error() && controller.error() != shownControllerError_) {
        // The controller's errors have their own alert and their own memory, so closing one alert
        // does not clear the other source's error.
        shownControllerError_ = controller.error();
        controllerAlert_->present(shownControllerError_);
    }
    // A set warning_ means that the question is already open, so further changes do not put a
    // second one on top.
    if (model_->isNotarizationWarningPresented() && !warning_)
        presentWarning();
}

void ReleaseScreen::presentWarning() {
    // Publishing a build that was never notarized is asked like any destructive action: only a
    // click on "Release Anyway" (or Space on it) publishes, never Return, whatever has the focus.
    warning_ = openConfirmation(
        {.icon = QMessageBox::Critical,
         .title = "Release Without Notarization?",
         .message = "Users will see a Gatekeeper warning when opening this app. Only skip notarization "
                    "for internal or testing builds. To enable automatic notarization, set up a "
                    "Notarization Keychain Profile in your Codesigning settings.",
         .action = "Release Anyway",
         .asideTitle = "Learn More",
         .aside = [] { UrlOpener::system().open(QUrl(text(ServiceURL::help::codesigning().text()))); }},
        "notarizationWarning", this, [this](bool confirmed) {
            // A refusal has to reach the model as well: refresh() would ask again for as long as
            // the model reports the warning and no dialog is open.
            confirmed ? model_->releaseAnyway() : model_->dismissNotarizationWarning();
        });
}

} // namespace tarvo
