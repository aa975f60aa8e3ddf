/*
 * Lays out the command line tool page and redraws it from its model. Detection runs when the page
 * is shown, the model's change callback leads to refresh, and refresh rewrites the status, path,
 * description, button and notice from the model's current values. The one button serves for both
 * installing and uninstalling. When the model asks about replacing a file, refresh opens a
 * confirmation whose answer goes back to the model.
 */
#include "Settings/CommandLine/CommandLineToolView.hpp"

#include "Settings/PageSupport.hpp"
#include "Settings/SheetSupport.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/Confirmation.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>

namespace tarvo {

CommandLineToolView::CommandLineToolView(CommandLineToolModel::Seams seams, QWidget* parent)
    : QWidget(parent), model_(std::move(seams)) {
    setObjectName("commandLineToolPage");
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* help = helpLink(ServiceURL::help::cli());
    layout->addWidget(new SettingsHeader("Command Line", "apple.terminal", help));
    QVBoxLayout* column = addScrollColumn(layout, this);

    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    auto* statusColumn = new QVBoxLayout;
    statusColumn->setSpacing(2);
    status_ = new QLabel;
    status_->setObjectName("status");
    path_ = new QLabel;
    path_->setObjectName("path");
    // Plain text, so characters in a path that look like markup are shown as they are.
    path_->setTextFormat(Qt::PlainText);
    QFont caption = path_->font();
    // A 10 point font becomes 8.5 points.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    path_->setFont(caption);
    QPalette secondary = path_->palette();
    secondary.setColor(QPalette::WindowText, secondaryText());
    path_->setPalette(secondary);
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(4);
    statusIcon_ = new QLabel;
    statusLine->addWidget(statusIcon_);
    statusLine->addWidget(status_);
    statusLine->addStretch(1);
    statusColumn->addLayout(statusLine);
    statusColumn->addWidget(path_);
    row->addLayout(statusColumn);
    row->addStretch(1);
    action_ = new HeaderButton("Install");
    action_->setObjectName("action");
    // The action is asked for at the click, so it follows the state the model is in then, and none
    // does nothing.
    connect(action_, &QPushButton::clicked, this, [this] {
        if (model_.action() == CommandLineToolModel::Action::install)
            model_.install();
        else if (model_.action() == CommandLineToolModel::Action::uninstall)
            model_.uninstall();
    });
    row->addWidget(action_);

    auto* box = new QWidget;
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    notice_ = new QLabel;
    notice_->setObjectName("notice");
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    // Lets the user select and copy a command shown in the notice.
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    boxColumn->addWidget(content);
    boxColumn->addWidget(notice_);
    // The description changes with what is installed: the box's own label is kept to redraw it.
    auto* card = new CustomBox("Command Line Tool", QString(), box);
    // Found before the first refresh, which writes to it without a null check.
    description_ = card->findChild<QLabel*>(boxDescriptionName);
    column->addWidget(card);
    column->addStretch(1);

    model_.changed = [this] { refresh(); };
    // Nothing has been detected yet, so this draws the not installed state until the page is
    // shown.
    refresh();
}

void CommandLineToolView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.detectInstallation();
}

void CommandLineToolView::refresh() {
    QString help;
    for (const auto& piece : model_.helpText()) {
        // Escaped before the tags are added, so only the tags written here act as markup.
        QString escaped = QString::fromStdString(piece.text).toHtmlEscaped();
        help += piece.code ? "<code style=\"font-weight:500; color:" + tertiaryText().name() + "\">" +
                                 escaped + "</code>"
                           : escaped;
    }
    description_->setText(help);
    const bool installed = model_.installation().has_value();
    const QString symbol = installed ? "checkmark.circle.fill" : "xmark.circle";
    const QColor tint = installed ? QColor(0x30, 0xd1, 0x58) : secondaryText();
    status_->setText("<span style=\"color:" + tint.name() + "\">" +
                     QString::fromStdString(model_.statusText()) + "</span>");
    statusIcon_->setPixmap(Symbols::icon(symbol).pixmap(14, 14));
    path_->setVisible(installed);
    path_->setText(installed ? QString::fromStdString(model_.installation()->path.string()) : QString());
    switch (model_.action()) {
    case CommandLineToolModel::Action::install:
        action_->setText("Install");
        action_->show();
        break;
    case CommandLineToolModel::Action::uninstall:
        action_->setText("Uninstall");
        action_->show();
        break;
    case CommandLineToolModel::Action::none:
        // none means that a copy was found somewhere other than the managed path, so there is
        // nothing to offer.
        action_->hide();
        break;
    }
    notice_->setVisible(model_.notice().has_value());
    notice_->setText(model_.notice() ? QString::fromStdString(*model_.notice()) : QString());
    // Refresh can run again while the box is open. The pointer keeps a second one from opening,
    // and it turns null by itself when the box is destroyed, so a later prompt can open a new one.
    if (model_.replacePrompt() && !replaceBox_) {
        // The box keeps the path on one line rather than breaking it at one of its slashes.
        const QString message = QString::fromStdString(model_.replacePromptText());
        replaceBox_ = openConfirmation(
            {.icon = QMessageBox::Question, .title = "Replace File?", .message = message, .action = "Yes"},
            "replaceConfirmation", this,
            [this](bool confirmed) { confirmed ? model_.confirmReplace() : model_.cancelReplace(); });
    }
}

} // namespace tarvo
