/*
 * Draws the signing key box and passes the user's choices to the model. A stack switches between a
 * busy bar, the no-key actions and the key rows, and the header menu offers the same actions while
 * a key is present. The model's changed callback leads to refresh(), which redraws from the
 * model's state, presents its error and opens the dialogs it asks for. Dialog answers go back to
 * the model, whose next notification closes the circle. Each show event reads the key again.
 */
#include "Settings/SigningKey/AppKeySettingsView.hpp"

#include "Settings/PageSupport.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/Color.hpp"
#include "TarvoUI/Kit/Confirmation.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/FocusRing.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvo {

namespace {

// Indexes into content_. The constructor must add the pages in this order, since refresh() selects
// them by number: 0 is the busy bar, 1 the no-key page, 2 the key rows.
enum Page { loadingPage, noKeyPage, presentPage };

// Shared by all three confirmations; showDialogs() varies the text of the action button alone.
const char* const replaceMessage =
    "This will replace your current signing key. If you don't have a backup, you won't be able to sign "
    "updates for users on older versions. This action cannot be undone.";

QString qt(const std::string& text) { return QString::fromStdString(text); }

QWidget* loadingIndicator() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 8);
    auto* bar = new QProgressBar;
    // An empty range makes Qt draw a moving busy bar instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(120);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    return page;
}

} // namespace

// The model is given the store by reference, so `keyChain` must not be null and keyChain_ must be
// declared before model_.
AppKeySettingsView::AppKeySettingsView(std::string bundleIdentifier, std::shared_ptr<KeyChainStore> keyChain,
                                       AppKeySettingsModel::PublicKeyChange onPublicKeyChange,
                                       QWidget* parent, Clipboard& clipboard, Clock& clock)
    : QWidget(parent), keyChain_(std::move(keyChain)),
      model_(std::move(bundleIdentifier), *keyChain_, std::move(onPublicKeyChange),
             keychainRunner(keychainCalls_, this, keyChain_)),
      clipboard_(clipboard), clock_(clock), alert_(new ErrorAlert(this)) {
    setObjectName("signingKeyBox");

    // The header's help link and "More" menu, while a key is present.
    accessory_ = new QWidget;
    auto* accessoryRow = new QHBoxLayout(accessory_);
    accessoryRow->setContentsMargins(0, 0, 0, 0);
    QWidget* help = helpLink(ServiceURL::help::keyManagement());
    help->setObjectName("signingKeyHelp");
    QToolButton* more = symbolButton("ellipsis.circle", "More");
    more->setObjectName("signingKeyMenu");
    more->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(more);
    connect(menu->addAction("Generate Key"), &QAction::triggered, this, [this] { model_.requestGenerate(); });
    connect(menu->addAction("Import Key"), &QAction::triggered, this, [this] { model_.requestImport(); });
    // Kept in a member, like the button of the same name below, because refresh() shows both only
    // when Sparkle's own key was found.
    sparkleMenuItem_ = menu->addAction("Import from Sparkle Keychain");
    connect(sparkleMenuItem_, &QAction::triggered, this, [this] { model_.requestImportFromSparkle(); });
    more->setMenu(menu);
    accessoryRow->addWidget(help);
    accessoryRow->addWidget(more);

    content_ = new QStackedWidget;
    content_->addWidget(loadingIndicator());

    auto* noKey = new QWidget;
    auto* noKeyColumn = new QVBoxLayout(noKey);
    noKeyColumn->setContentsMargins(0, 8, 0, 8);
    noKeyColumn->setSpacing(12);
    auto* message = new QWidget;
    auto* messageRow = new QHBoxLayout(message);
    messageRow->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new QLabel;
    symbol->setPixmap(Symbols::icon("key.slash").pixmap(16, 16));
    auto* noKeyText = new QLabel("No signing key configured for this app.");
    noKeyText->setObjectName("noKeyText");
    // Works on a copy of the label's palette, so that only the text colour changes.
    QPalette secondary = noKeyText->palette();
    secondary.setColor(QPalette::WindowText, secondaryText());
    noKeyText->setPalette(secondary);
    messageRow->addWidget(symbol);
    messageRow->addWidget(noKeyText);
    noKeyColumn->addWidget(message, 0, Qt::AlignHCenter);
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    // The cards' own buttons: the prominent one filled with the accent, the others in grey.
    const QColor secondaryFill = Color::secondaryButtonFill();
    auto* generate = new HeaderButton("Generate Key");
    generate->setObjectName("generateKey");
    connect(generate, &QPushButton::clicked, this, [this] { model_.requestGenerate(); });
    auto* importKey = new HeaderButton("Import Key", secondaryFill);
    importKey->setObjectName("importKey");
    connect(importKey, &QPushButton::clicked, this, [this] { model_.requestImport(); });
    sparkleButton_ = new HeaderButton("Import from Sparkle Keychain", secondaryFill);
    sparkleButton_->setObjectName("importFromSparkle");
    sparkleButton_->setToolTip("Import the existing Sparkle key from your global keychain");
    connect(sparkleButton_, &QPushButton::clicked, this, [this] { model_.requestImportFromSparkle(); });
    buttonRow->addWidget(generate);
    buttonRow->addWidget(importKey);
    buttonRow->addWidget(sparkleButton_);
    noKeyColumn->addWidget(buttons, 0, Qt::AlignHCenter);
    content_->addWidget(noKey);

    // Starts empty: refresh() adds the rows once the model has a key.
    presentPage_ = new QWidget;
    presentColumn_ = new QVBoxLayout(presentPage_);
    presentColumn_->setContentsMargins(0, 0, 0, 0);
    content_->addWidget(presentPage_);

    const QString description(
        "EdDSA (ed25519) key used to sign Sparkle updates for this app.\n\nThe public key is used by Sparkle "
        "to verify each update. Add it to your `Info.plist` file with the key `SUPublicEDKey`.");
    auto* box = new CustomBox("Signing Key", description, content_, accessory_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);

    // clearError() notifies even when no error is held, so the check avoids a needless refresh
    // each time the alert closes.
    clearErrorOnDismiss(*alert_, [this] {
        if (model_.error())
            model_.clearError();
    });
    model_.changed = [this] { refresh(); };
    // The model starts in its loading state, so this first call selects the busy bar; nothing is
    // read until the widget is shown.
    refresh();
}

// Reading on each show picks up a key that was changed elsewhere while the page was hidden.
void AppKeySettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.loadKey();
}

// Runs after every notification, including those that leave the key alone, so each step must bear
// being repeated.
void AppKeySettingsView::refresh() {
    using Kind = AppKeySettingsModel::KeyState::Kind;
    const auto& state = model_.state();
    accessory_->setVisible(model_.showsHeaderAccessory());
    sparkleMenuItem_->setVisible(model_.hasGlobalKey());
    sparkleButton_->setVisible(model_.hasGlobalKey());
    content_->setCurrentIndex(state.kind == Kind::loading ? loadingPage
                              : state.kind == Kind::noKey ? noKeyPage
                                                          : presentPage);
    // Rows are rebuilt only for a different key. If a key gives way to the no-key page and the
    // same one then returns, shownKey_ still equals the state and the old rows are shown again.
    if (state.kind == Kind::present && state != shownKey_) {
        // takeAt() hands the item over without deleting its widget, so both have to be deleted
        // here. Otherwise the old key's rows would stay on the page as children outside the
        // layout.
        while (QLayoutItem* item = presentColumn_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto* publicRow =
            new TextCopyRow(QString("Public Key"), qt(state.publicKey), false, clipboard_, clock_);
        publicRow->setObjectName("publicKeyRow");
        auto* privateRow =
            new TextCopyRow(QString("Private Key"), qt(state.privateKey), true, clipboard_, clock_);
        privateRow->setObjectName("privateKeyRow");
        presentColumn_->addWidget(publicRow);
        presentColumn_->addWidget(new CrackDivider);
        presentColumn_->addWidget(privateRow);
        // Has to be a copy: `state` refers to the model's own field, and comparing that with
        // itself would never reveal a change.
        shownKey_ = state;
    }
    presentError(*alert_, model_.error());
    showDialogs();
}

// Opens what the model asks for and is not yet open. As it runs on every refresh, importDialog_
// and confirmationBox_ keep a second copy from appearing; each must read null again once its
// dialog is gone, or the next request would open nothing.
void AppKeySettingsView::showDialogs() {
    if (model_.isImportPresented() && !importDialog_) {
        auto* dialog = new QDialog(this);
        dialog->setObjectName("importKeyAlert");
        dialog->setWindowTitle("Import Private Key");
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto* column = new QVBoxLayout(dialog);
        auto* title = new QLabel("<b>Import Private Key</b>");
        column->addWidget(title);
        column->addWidget(new QLabel("Paste the base64-encoded EdDSA (ed25519) private key."));
        // Starts with the text the model holds: after a failed import the earlier paste is there
        // again, while after a cancel or a successful import the field is empty.
        auto* field = new QLineEdit(qt(model_.privateKeyToImport()));
        field->setObjectName("privateKeyField");
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText("Private Key (base64)");
        field->setAccessibleName("Private Key");
        column->addWidget(field);
        auto* buttons = new QDialogButtonBox;
        QPushButton* importButton = buttons->addButton("Import", QDialogButtonBox::AcceptRole);
        importButton->setObjectName("importButton");
        buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("cancelButton");
        column->addWidget(buttons);
        // Connected after the field has its starting text, so that text is not sent back. The
        // setter does not notify, so typing causes no refresh.
        connect(field, &QLineEdit::textChanged, this,
                [this](const QString& text) { model_.setPrivateKeyToImport(text.toStdString()); });
        connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        // Import ends with Accepted. Cancel, Escape and closing the window end with Rejected, so
        // each of them empties the pasted text. Both model calls lower isImportPresented() before
        // they notify, which keeps this method from reopening the dialog.
        connect(dialog, &QDialog::finished, this, [this](int result) {
            if (result == QDialog::Accepted)
                model_.confirmImport();
            else
                model_.cancelImport();
        });
        importDialog_ = dialog;
        // open() returns at once, so the refresh that led here runs to its end and the answer
        // arrives through finished.
        dialog->open();
    }
    using Confirmation = AppKeySettingsModel::Confirmation;
    if (model_.confirmation() != Confirmation::none && !confirmationBox_) {
        const bool fromSparkle = model_.confirmation() == Confirmation::importFromSparkle;
        // Outside this block's `none` case three values remain, so the last branch is the pasted
        // import.
        const QString action = fromSparkle                                       ? "Import from Sparkle"
                               : model_.confirmation() == Confirmation::generate ? "Generate New Key"
                                                                                 : "Import";
        // The callback needs no more than yes or no, because the model remembers which action was
        // waiting. Both calls set the confirmation back to none, so a later refresh does not ask
        // again.
        confirmationBox_ =
            openConfirmation({.title = "Replace Signing Key?", .message = replaceMessage, .action = action},
                             "replaceKeyConfirmation", this, [this](bool confirmed) {
                                 confirmed ? model_.acceptConfirmation() : model_.cancelConfirmation();
                             });
    }
}

} // namespace tarvo
