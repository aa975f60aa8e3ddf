/*
 * Builds the pieces the settings pages share from the kit's widgets, and ties them to the browser
 * and to a model's error. The functions keep no state of their own: a page calls them while it is
 * being built, with the help link passed on as the header's trailing widget, and later feeds the
 * warning label and the alert as its model changes.
 */
#include "Settings/PageSupport.hpp"

#include "Settings/SheetSupport.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Kit/MarkdownText.hpp"
#include "TarvoUI/Support/Symbols.hpp"
#include "TarvoUI/Support/UrlOpener.hpp"

namespace tarvo {

QVBoxLayout* makeSettingsPage(QWidget* page, const QString& title, const QString& systemImage,
                              QWidget* trailing) {
    // Constructing the layout on `page` installs it there, so `page` must not have a layout yet.
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsHeader(title, systemImage, trailing));
    return addScrollColumn(layout, page);
}

QWidget* helpLink(const Url& url) {
    auto* help = new HeaderHoverButton("questionmark.circle", "Help");
    help->setObjectName("help");
    help->setToolTip("Help");
    // The click handler holds its own copy of the address, so `url` need not outlive this call.
    const QUrl address(QString::fromStdString(url.text()));
    QObject::connect(help, &QPushButton::clicked, help, [address] { UrlOpener::system().open(address); });
    return help;
}

QLabel* markdownLabel(const std::string& markdown, const QColor& color) {
    QLabel* label = markdownText(QString::fromStdString(markdown));
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString& link) { UrlOpener::system().open(QUrl(link)); });
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QPixmap tintedSymbol(const QString& systemImage, const QColor& color, int size) {
    return Symbols::tinted(systemImage, size, color);
}

QColor statusGreen() { return QColor(0x30, 0xd1, 0x58); }
QColor statusRed() { return QColor(0xff, 0x45, 0x3a); }
QColor warningOrange() { return QColor(0xff, 0x9f, 0x0a); }

// An alert that is up keeps the error it shows, so repeated notifications do not present it again;
// a null error does not close it.
void presentError(ErrorAlert& alert, const std::exception_ptr& error) {
    if (error && !alert.isPresented())
        alert.present(error);
}

// The connection lives as long as `alert`, so whatever `clear` captures must stay valid until
// then.
void clearErrorOnDismiss(ErrorAlert& alert, std::function<void()> clear) {
    QObject::connect(&alert, &ErrorAlert::changed, &alert, [&alert, clear = std::move(clear)] {
        if (!alert.isPresented())
            clear();
    });
}

QLabel* unreadableSettingsLabel() {
    QLabel* label = descriptionLabel(QString());
    label->setObjectName("unreadableSettings");
    // A notice is shown literally: text such as "<key>" must not be taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, warningOrange());
    label->setPalette(palette);
    label->setVisible(false);
    return label;
}

void showUnreadableSettings(QLabel* label, const std::optional<std::string>& notice) {
    // The optional decides, not its text: a notice holding an empty string still makes the label
    // visible.
    label->setText(notice ? QString::fromStdString(*notice) : QString());
    label->setVisible(notice.has_value());
}

} // namespace tarvo
