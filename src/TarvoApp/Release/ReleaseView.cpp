/*
 * Builds the editing page of an existing release and keeps it in step with its view model. The
 * constructor lays out the header, the lock notice and the scrolling form once; user input goes to
 * the model, and the model's change signal leads back to refresh(), which writes the model's
 * values into the widgets. Alerts and confirmations follow the same path: a button only makes a
 * request, and refresh() opens the dialog when the model says one is due. The shown release, rows
 * and error are remembered so that a refresh redraws or presents only what is new.
 */
#include "TarvoApp/Release/ReleaseView.hpp"

#include "TarvoApp/Release/ReleaseParts.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/Confirmation.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/Symbols.hpp"
#include "TarvoUI/Support/UrlOpener.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace tarvo {

// The clipboard and opener are kept by reference in the menu's handlers, so both must outlive this
// view. shownRelease_ and shownRows_ start with the values the first card is built from, which
// gives refresh() something to compare against.
ReleaseView::ReleaseView(std::unique_ptr<ReleaseViewModel> model, Clipboard& clipboard, UrlOpener& opener,
                         QWidget* parent)
    : QWidget(parent), model_(std::move(model)), shownRelease_(model_->release()),
      shownRows_(model_->optionalRows()), alert_(new ErrorAlert(this)) {
    setObjectName("releaseView");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    const HeaderBand header = headerBand();
    QHBoxLayout* row = header.row;
    auto* title = new QLabel(QString::fromStdString(model_->release().versionDescription()));
    title->setTextFormat(Qt::PlainText);
    title->setObjectName("releaseTitle");
    QFont font = title->font();
    // Scales from the default font rather than fixing a size: 10 points become 12.
    font.setPointSizeF(font.pointSizeF() * 1.2);
    font.setBold(true);
    title->setFont(font);
    row->addWidget(title);
    row->addStretch();
    auto* remove = new HeaderHoverButton("trash", "Delete Release");
    remove->setObjectName("deleteRelease");
    // Only a request: confirmDelete() is called from the confirmation's answer, not from here.
    connect(remove, &QPushButton::clicked, this, [this] { model_->requestDelete(); });
    row->addWidget(remove);
    // The menu exists only for a release with a download address. The address is read once, here,
    // and the handlers keep their own copies, so they do not depend on the release object later.
    if (const std::optional<Url> link = model_->release().downloadURL) {
        auto* download = new HeaderHoverButton("link", "Download Link");
        download->setObjectName("downloadMenu");
        download->setToolTip("Download Link");
        auto* menu = new QMenu(download);
        const QUrl address(QString::fromStdString(link->text()));
        QAction* open = menu->addAction(Symbols::icon("arrow.down"), "Download");
        // An address the opener cannot open leaves the entry visible but disabled, while copying
        // it still works.
        open->setEnabled(UrlOpener::canOpen(address));
        connect(open, &QAction::triggered, this, [&opener, address] { opener.open(address); });
        QAction* copy = menu->addAction(Symbols::icon("document.on.document"), "Copy Download Link");
        connect(copy, &QAction::triggered, this,
                [&clipboard, text = QString::fromStdString(link->text())] { clipboard.setText(text); });
        download->setMenu(menu);
        row->addWidget(download);
    }
    save_ = new HeaderButton("Save");
    save_->setObjectName("saveRelease");
    save_->setToolTip(model_->saveToolTip());
    connect(save_, &QPushButton::clicked, this, [this] { model_->requestSave(); });
    row->addWidget(save_);
    // Makes the same request as the button's click but goes straight to the model, not through the
    // button. On macOS, Qt maps Qt::CTRL to the Command key.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(shortcut, &QShortcut::activated, this, [this] { model_->requestSave(); });
    root->addWidget(header.widget);

    // Above the form, where it shows however far the form is scrolled.
    lockWait_ = new QLabel;
    lockWait_->setTextFormat(Qt::PlainText);
    lockWait_->setObjectName("lockWaitNotice");
    lockWait_->setContentsMargins(24, 12, 24, 0);
    lockWait_->setWordWrap(true);
    QPalette palette = lockWait_->palette();
    palette.setColor(QPalette::WindowText, secondaryText());
    lockWait_->setPalette(palette);
    // Hidden until refresh() finds a wait text, so the empty label takes no room above the form.
    lockWait_->hide();
    root->addWidget(lockWait_);

    auto* scroll = new QScrollArea;
    // Tab goes straight to the controls inside, which it scrolls into view: the area itself
    // would be a stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    // The information card sits in a layout of its own so that refresh() can swap it without
    // disturbing its place in the column.
    infoHolder_ = new QVBoxLayout;
    infoHolder_->setContentsMargins(0, 0, 0, 0);
    info_ = makeInformationCard();
    infoHolder_->addWidget(info_);
    column->addLayout(infoHolder_);

    // Adds one option switch at the current end of the column, so the order of the calls below is
    // the order on screen. The getter is a plain function pointer, so the lambdas passed for it
    // must capture nothing; it is stored with the widget so refresh() can read the value again.
    // The setter is a member pointer called on the model when the user flips the switch.
    auto card = [this, column](ReleaseOption option, bool (*get)(const Release&),
                               void (ReleaseViewModel::*set)(bool)) {
        auto* widget = new ReleaseOptionCard(option, get(model_->release()),
                                             [this, set](bool on) { (model_.get()->*set)(on); });
        options_.emplace_back(widget, get);
        column->addWidget(widget);
    };
    card(
        ReleaseOption::published, [](const Release& r) { return r.isPublished; },
        &ReleaseViewModel::setPublished);
    // Created between two card() calls because the notes editor belongs below the Published switch
    // in the column.
    notes_ = new ReleaseNotesEditor(model_->release().releaseNotes,
                                    [this](const std::string& notes) { model_->setReleaseNotes(notes); });
    column->addWidget(notes_);
    card(
        ReleaseOption::beta, [](const Release& r) { return r.isBeta(); }, &ReleaseViewModel::setBeta);
    card(
        ReleaseOption::phasedRollout, [](const Release& r) { return r.isPhasedRollout; },
        &ReleaseViewModel::setPhasedRollout);
    card(
        ReleaseOption::critical, [](const Release& r) { return r.isCritical; },
        &ReleaseViewModel::setCritical);
    column->addStretch();
    // The scroll area takes ownership of the content widget, whose layout must already be set at
    // this point.
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    // When the alert closes, the model's error is cleared only if it is still the one that was
    // shown; a newer error stays in the model. shownError_ is reset first, so the same error
    // object could be presented again if it were set anew.
    connect(alert_, &ErrorAlert::changed, this, [this] {
        if (!alert_->isPresented() && shownError_ && model_->error() == shownError_) {
            shownError_ = nullptr;
            model_->clearError();
        }
    });
    connect(model_.get(), &ReleaseViewModel::changed, this, [this] { refresh(); });
    // The signal reports only later changes, so the first state has to be written into the widgets
    // by hand.
    refresh();
}

ReleaseView::~ReleaseView() = default;

// Builds a new card from the model's current release, for the constructor and for each swap in
// refresh(). Without a previous release the size row gets an empty value to compare with. The
// optional rows come last, in the model's order.
QWidget* ReleaseView::makeInformationCard() {
    const Release& release = model_->release();
    const std::optional<Release> previous = model_->previousRelease();
    std::vector<QWidget*> rows{
        new TextRow("Version", QString::fromStdString(release.versionDescription())),
        new TextRow("Minimum macOS Version", QString::fromStdString(release.minimumSystemVersion)),
        new TextRow("Size",
                    new FileSizeComparisonView(release.fileSize,
                                               previous ? std::optional(previous->fileSize) : std::nullopt)),
    };
    for (const ReleaseViewModel::Row& row : model_->optionalRows())
        rows.push_back(new TextRow(row.label, row.value));
    BoxBackground* card = rowsCard(rows);
    card->setObjectName("informationCard");
    return card;
}

// Runs on every model change and once at construction, so each step has to be harmless when
// nothing it concerns has changed.
void ReleaseView::refresh() {
    const QString waiting = model_->lockWaitText();
    lockWait_->setText(waiting);
    lockWait_->setVisible(!waiting.isEmpty());
    save_->setEnabled(model_->canSave());
    save_->setState(model_->buttonState());
    // Reads every switch back from the release, so a setter that also alters another option shows
    // up in that option's card too.
    for (auto& [card, get] : options_)
        card->setOn(get(model_->release()));
    notes_->setNotes(model_->release().releaseNotes);
    // The card shows the edited release: a saved one, or an option that changes a row (the Beta
    // switch sets the channel), draws it anew; typing notes does not.
    if (model_->originalRelease() != shownRelease_ || model_->optionalRows() != shownRows_) {
        // Both records are updated before the card is built, so the next refresh compares equal.
        // Turning Beta on changes the rows and swaps the card once; a letter typed in the notes
        // afterwards changes neither record and leaves it alone.
        shownRelease_ = model_->originalRelease();
        shownRows_ = model_->optionalRows();
        QWidget* fresh = makeInformationCard();
        // replaceWidget() hands back the old layout item, which the caller must delete; the old
        // card itself is not deleted with it. That card goes through deleteLater(), once control
        // is back in the event loop.
        delete infoHolder_->replaceWidget(info_, fresh);
        info_->deleteLater();
        info_ = fresh;
    }
    // Comparing with the error already shown keeps later refreshes from presenting the same alert
    // again while the model still holds it.
    if (model_->error() && model_->error() != shownError_) {
        shownError_ = model_->error();
        alert_->present(shownError_);
    }
    // An open confirmation blocks another, since refresh() can run many times while the question
    // stands. Save is tested first, so if both are due, the delete question waits for a later
    // refresh.
    if (!confirmation_ && model_->isSaveConfirmationPresented())
        presentConfirmation(true);
    if (!confirmation_ && model_->isDeleteConfirmationPresented())
        presentConfirmation(false);
}

// Opens the save question when `save` is true, otherwise the delete question, and passes the
// answer to the model. The save text comes from the model; the delete text is fixed.
void ReleaseView::presentConfirmation(bool save) {
    const Confirmation confirmation =
        save ? Confirmation{QMessageBox::Question, "Update your live appcast?",
                            model_->saveConfirmationMessage(), "Save"}
             : Confirmation{QMessageBox::Critical, "Are you sure you want to delete this release?",
                            "This action cannot be undone.", "Delete"};
    confirmation_ = openConfirmation(confirmation, save ? "saveConfirmation" : "deleteConfirmation", this,
                                     [this, save](bool confirmed) {
                                         // A confirmed answer goes straight to the matching
                                         // confirm call. An unconfirmed one cancels only if the
                                         // model still has that question up: with `save` true,
                                         // `confirmed` false and the question still presented,
                                         // cancelSave() runs; if the model has already withdrawn
                                         // it, nothing is called.
                                         if (save && confirmed)
                                             model_->confirmSave();
                                         else if (save && model_->isSaveConfirmationPresented())
                                             model_->cancelSave();
                                         else if (!save && confirmed)
                                             model_->confirmDelete();
                                         else if (!save && model_->isDeleteConfirmationPresented())
                                             model_->cancelDelete();
                                     });
}

} // namespace tarvo
