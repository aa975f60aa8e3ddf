/*
 * Builds the page around its model and redraws from it. Buttons, fields and the shortcut only call
 * the model, and each notification leads to refresh, which updates the link, the button, the error
 * and the confirmation together. Because refresh runs for any change, its steps compare with what
 * is already shown before they replace or open a widget.
 */
#include "Settings/General/GeneralSettingsView.hpp"

#include "Settings/General/CustomDomainSettingsView.hpp"
#include "Settings/PageSupport.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/Confirmation.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

namespace tarvo {

// The clock and clipboard in the seams are dereferenced without a test, so neither may be null,
// and the clock must outlive the page because the model keeps a reference to it.
GeneralSettingsView::GeneralSettingsView(App app, GeneralSettingsModel::OnSave onSave,
                                         GeneralSettingsModel::OnDelete onDelete, Seams seams,
                                         QWidget* parent)
    : QWidget(parent), model_(std::move(app), std::move(onSave), std::move(onDelete), *seams.clock,
                              seams.serverURL.value_or(ServiceURL::serverURL())),
      seams_(seams), alert_(new ErrorAlert(this)) {
    setObjectName("generalSettingsPage");
    if (model_.hasSaveButton()) {
        save_ = new HeaderButton("Save");
        save_->setObjectName("save");
        connect(save_, &QPushButton::clicked, this, [this] { model_.save(); });
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
        // The shortcut bypasses the button, so only the model's own state check stops repeated
        // presses from saving twice.
        connect(shortcut, &QShortcut::activated, this, [this] { model_.save(); });
    }
    // save_ is still null for an app that is not service-hosted, and refresh tests for that.
    QVBoxLayout* column = makeSettingsPage(this, "General Settings", "gearshape", save_);

    // The link follows the app as last saved: its box is made anew when the link changes.
    downloadSlot_ = new QWidget;
    auto* slot = new QVBoxLayout(downloadSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    // The slot holds the link's place in the column, so a rebuilt box appears where the old one
    // was.
    column->addWidget(downloadSlot_);
    if (model_.isServerApp()) {
        customDomain_ = new CustomDomainSettingsView(
            model_.customDomain(), model_.expectedCNAME(),
            [this](const std::string& text) { model_.setCustomDomain(text); }, seams.lookup, *seams.clock,
            seams.lookupRunner);
        column->addWidget(customDomain_);
        auto* releaseNotes = new TextFieldBox(
            "Full Release Notes URL",
            QString(
                "When the user checks for updates and no new updates are available, Sparkle may let the user "
                "open this link in their web browser."),
            QString::fromStdString(model_.fullReleaseNotesURLString()),
            "https://www.example.com/release-notes");
        releaseNotes->setObjectName("fullReleaseNotes");
        releaseNotes->field()->setObjectName("fullReleaseNotesField");
        // Typing only stores the text: the setter does not notify, and the address is not checked
        // until the save.
        connect(releaseNotes->field(), &QLineEdit::textEdited, this,
                [this](const QString& text) { model_.setFullReleaseNotesURLString(text.toStdString()); });
        column->addWidget(releaseNotes);
    }

    auto* remove = new HeaderButton("Delete", QColor(0xff, 0x45, 0x3a));
    remove->setObjectName("delete");
    connect(remove, &QPushButton::clicked, this, [this] { model_.requestDelete(); });
    auto* deleteBox =
        new CustomBox("Delete App", QString::fromStdString(model_.deleteDescription()), remove, nullptr);
    deleteBox->setObjectName("deleteApp");
    column->addWidget(deleteBox);
    column->addStretch(1);

    model_.changed = [this] { refresh(); };
    clearErrorOnDismiss(*alert_, [this] {
        // The test spares a dismissal with no error left from causing another notification and
        // refresh.
        if (model_.error())
            model_.clearError();
    });
    // Fills in the first state by hand, since the model has not notified yet.
    refresh();
}

// Cuts the model off from refresh before the members and child widgets it uses are destroyed.
GeneralSettingsView::~GeneralSettingsView() { model_.changed = nullptr; }

void GeneralSettingsView::showDownloadLink() {
    const std::optional<std::string> link = model_.downloadLink();
    // Without this return every button state change would rebuild the box. A link going from A to
    // B replaces the box, and a link that disappears removes it and hides the slot.
    if (downloadBox_ && link == shownLink_)
        return;
    shownLink_ = link;
    // Deleting the box also takes it out of the slot's layout. The pointer is reset at once
    // because the early return below would otherwise leave it dangling.
    delete downloadBox_;
    downloadBox_ = nullptr;
    downloadSlot_->setVisible(link.has_value());
    if (!link)
        return;
    downloadBox_ = new TextCopyBox(
        "Download Link",
        QString("Always downloads the latest stable release. Beta and other channels are never served "
                "through this "
                "link. Share it on your website or download page. Downloads are tracked anonymously."),
        QString::fromStdString(*link), false, *seams_.clipboard, *seams_.clock);
    downloadBox_->setObjectName("downloadLink");
    downloadSlot_->layout()->addWidget(downloadBox_);
}

void GeneralSettingsView::refresh() {
    showDownloadLink();
    if (save_)
        save_->setState(model_.buttonState());
    presentError(*alert_, model_.error());
    // The flag stays up while the dialog is open, so the pointer is what prevents a second dialog.
    // As a QPointer it turns null by itself when the dialog is destroyed, which lets a later
    // request open a new one.
    if (model_.isDeleteConfirmationPresented() && !confirmation_) {
        confirmation_ =
            openConfirmation({.title = QString::fromStdString(model_.deleteConfirmationTitle()),
                              .message = QString::fromStdString(model_.deleteConfirmationMessage()),
                              .action = "Delete"},
                             "deleteConfirmation", this, [this](bool confirmed) {
                                 // Both branches lower the flag before notifying, so the refresh
                                 // they cause finds no confirmation to present.
                                 confirmed ? model_.confirmDelete() : model_.cancelDelete();
                             });
    }
}

} // namespace tarvo
