/*
 * Builds the widgets the wizard's pages are put together from and handles two actions on them:
 * picking a bundle and swapping a page's content. The two column functions install a layout on the
 * page they are given, while the widget builders return parentless widgets that Qt frees only once
 * a caller's layout or parent has taken them. Small pieces feed larger ones: symbolLabel places a
 * symbol, secondaryText runs its text through inlineMarkdown, and both colour themselves from the
 * tints or palette given here. No state is kept between calls, so what must last, such as the
 * current content or the link opener, stays with the caller.
 */
#include "Onboarding/StepKit.hpp"

#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/FocusRing.hpp"
#include "TarvoUI/Kit/MarkdownText.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QHBoxLayout>
#include <QRegularExpression>
#include <QScrollArea>

namespace tarvo::onboarding {

// Links take this colour twice, in the inline style inlineMarkdown writes and in the palette
// secondaryText sets, so a change here moves both.
QColor orange() { return QColor(0xff, 0x9f, 0x0a); }
QColor gray() { return QColor(0x63, 0x63, 0x66); }
QColor green() { return QColor(0x30, 0xd1, 0x58); }
QColor red() { return QColor(0xff, 0x45, 0x3a); }

QVBoxLayout* pageColumn(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    return column;
}

// The returned column belongs to the widget inside the scroll area, not to `page`, whose own
// layout holds just the scroll area. Add items to the returned column; `page` must have no layout
// beforehand.
QVBoxLayout* scrollingColumn(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    // Tab goes straight to the controls inside, which it scrolls into view: the area itself
    // would be a stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content follows the viewport's width, so wrapping labels break their lines instead of
    // running past an edge that has no horizontal scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    scroll->setWidget(content);
    // setWidget() fills the content's background: undone after it, so the pane shows through.
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    return pageColumn(content);
}

QLabel* heading(const QString& text, Qt::Alignment alignment) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setAlignment(alignment);
    label->setWordWrap(true);
    return label;
}

QString inlineMarkdown(const QString& markdown) {
    // Escaping has to come first: the tags added below would otherwise be escaped too, and "<" in
    // the text would act as markup. "`a<b`" ends as "<code>a&lt;b</code>". Quotes are escaped as
    // well, so a link's target cannot end its href early.
    QString html = markdown.toHtmlEscaped();
    static const QRegularExpression code("`([^`]*)`");
    html.replace(code, "<code>\\1</code>");
    // A target ends at the first ")" and may hold no white space: "[a](b c)" stays as plain text.
    static const QRegularExpression link("\\[([^\\]]*)\\]\\(([^)\\s]*)\\)");
    html.replace(link,
                 "<a href=\"\\2\" style=\"color: " + orange().name() + "; text-decoration: none;\">\\1</a>");
    return html;
}

// The label keeps `opener` as a bare pointer, so it must outlive the label. Without one, links are
// still drawn but activating them does nothing.
QLabel* secondaryText(const QString& text, bool markdown, UrlOpener* opener, Qt::Alignment alignment) {
    auto* label = new QLabel;
    label->setTextFormat(markdown ? Qt::RichText : Qt::PlainText);
    label->setText(markdown ? inlineMarkdown(text) : text);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    reachLinksByKeyboard(label);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tarvo::secondaryText());
    palette.setColor(QPalette::Link, orange());
    label->setPalette(palette);
    // QLabel emits linkActivated only while it does not open links itself.
    label->setOpenExternalLinks(false);
    if (opener)
        QObject::connect(label, &QLabel::linkActivated, label,
                         [opener](const QString& link) { opener->open(QUrl(link)); });
    return label;
}

HeaderButton* actionButton(const QString& title, const QColor& tint, const char* objectName) {
    auto* button = new HeaderButton(title, tint);
    button->setObjectName(objectName);
    return button;
}

QLabel* symbol(const QString& systemName, int size, const QColor& tint) {
    const QPixmap mask = Symbols::icon(systemName).pixmap(size, size);
    // A default-constructed QColor is invalid and selects this branch, which keeps the symbol's
    // own colours.
    if (!tint.isValid()) {
        auto* label = new QLabel;
        label->setPixmap(mask);
        label->setFixedSize(size, size);
        return label;
    }
    auto* label = new QLabel;
    label->setPixmap(tintedPixmap(mask, tint));
    label->setFixedSize(size, size);
    return label;
}

QWidget* symbolLabel(const QString& systemName, const QString& text, const QColor& tint, bool tintText) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(symbol(systemName, 14, tint));
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    if (tintText && tint.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, tint);
        label->setPalette(palette);
    }
    // The stretch gives the text all the width the symbol leaves.
    layout->addWidget(label, 1);
    return row;
}

QWidget* centred(QWidget* widget) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(widget);
    layout->addStretch();
    return row;
}

} // namespace tarvo::onboarding

#include "Onboarding/OnboardingController.hpp"
#include "Onboarding/OnboardingViews.hpp"
#include "TarvoUI/Kit/AppIcon.hpp"
#include "TarvoUI/Kit/TypedText.hpp"

namespace tarvo::onboarding {

QWidget* bundleHeader(const BundleInfo& bundle) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppIcon(bundle.appIcon, 48));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel* name = typedLabel(QString::fromStdString(bundle.name));
    name->setObjectName("bundleName");
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    QLabel* identifier = typedLabel(QString::fromStdString(bundle.identifier));
    QFont small = identifier->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    identifier->setFont(small);
    QPalette palette = identifier->palette();
    palette.setColor(QPalette::WindowText, tarvo::secondaryText());
    identifier->setPalette(palette);
    names->addWidget(name);
    names->addWidget(identifier);
    layout->addLayout(names);
    layout->addStretch();
    return row;
}

// Cancelling returns before the controller is touched. A failure while making the URL or selecting
// the app is handed over as an exception pointer, which must be taken inside the handler; one
// thrown by the dialog itself passes on to the caller.
void pickBundle(OnboardingController& controller, const OnboardingViews& views, QWidget* parent) {
    std::optional<std::filesystem::path> chosen = views.chooseBundle(parent);
    if (!chosen)
        return;
    try {
        controller.selectApp(Url::fromFilePath(chosen->string(), true));
    } catch (...) {
        controller.setError(std::current_exception());
    }
}

} // namespace tarvo::onboarding

namespace tarvo::onboarding {

// `current` is the caller's own pointer and is updated here. It may be null, at first use or
// because the old widget was already destroyed. `next` must be a different widget, and it goes to
// the end of the layout, not into the old one's slot.
void replaceContent(QVBoxLayout* layout, QPointer<QWidget>& current, QWidget* next) {
    if (current) {
        // Deletion waits for the event loop, so the old widget is hidden at once; the delay lets a
        // button inside it trigger its own replacement.
        current->hide();
        layout->removeWidget(current);
        current->deleteLater();
    }
    current = next;
    layout->addWidget(next);
}

} // namespace tarvo::onboarding

#include <QButtonGroup>
#include <QToolButton>

namespace tarvo::onboarding {

QWidget* segments(const QStringList& titles, int selected, const char* objectName,
                  const std::function<void(int)>& onSelect) {
    auto* picker = new QWidget;
    picker->setObjectName(objectName);
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The group makes the segments exclusive but does not own them; the picker owns the group.
    auto* group = new QButtonGroup(picker);
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QToolButton;
        button->setText(titles[i]);
        button->setObjectName(QString(objectName) + "." + QString::number(i));
        button->setCheckable(true);
        // An index outside the titles, such as -1, leaves every segment unchecked.
        button->setChecked(i == selected);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setStyleSheet("QToolButton { padding: 4px; border: 1px solid #555; background: #2c2c2e; }"
                              "QToolButton:checked { background: #636366; }");
        button->setFocusPolicy(Qt::StrongFocus);
        showFocusRing(button, 0);
        // The id is the title's index, which is what idClicked passes to `onSelect`.
        group->addButton(button, i);
        row->addWidget(button);
    }
    // Only clicks report, not the initial setChecked; clicking the chosen segment reports it
    // again. The connection holds its own copy of `onSelect`, but whatever that captures must live
    // as long as the picker.
    QObject::connect(group, &QButtonGroup::idClicked, picker, onSelect);
    return picker;
}

} // namespace tarvo::onboarding

namespace tarvo::onboarding {

BoxBackground* fullCard(QWidget* content) {
    auto* card = new BoxBackground(nullptr);
    card->column()->addWidget(content);
    return card;
}

} // namespace tarvo::onboarding
