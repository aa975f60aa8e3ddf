/*
 * Offers the hosting choices as a row of clickable cards under a heading and reports the chosen
 * type through a callback. The cards are built from one option list, so the list decides their
 * text, icon, order and type. Each card is a real button with labels laid over it, and those
 * labels let the mouse through so that the button gets the click. A card is found again by an
 * object name derived from its type.
 */
#include "Settings/Hosting/AppTypeSelector.hpp"

#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/FocusRing.hpp"
#include "TarvoUI/Support/Resources.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvo {

namespace {

// Used both to name a card and to look it up, so the two cannot drift apart.
QString cardName(AppType type) { return "appType." + QString::fromUtf8(toString(type).data()); }

QLabel* centredText(const QString& text, double scale, QFont::Weight weight) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    QFont font = label->font();
    // Scales the label's own font, so sizes follow the application font: at 10 points a scale of
    // 0.85 gives 8.5.
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

/// A card button: the icon over the title and a description that always takes three lines.
QPushButton* optionCard(const AppTypeSelector::Option& option) {
    auto* button = new QPushButton;
    button->setObjectName(cardName(option.type));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(option.title);
    button->setStyleSheet("QPushButton { border: none; background: transparent; padding: 0; }");

    auto* content = new QWidget;
    // Covers the child labels as well; without it they would take the clicks meant for the button
    // beneath.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    auto* icon = new QLabel;
    // The heart comes from the application's resources; any other name is looked up among the
    // symbols.
    const QIcon picture = option.icon == "heart" ? Resources::heart() : Symbols::icon(option.icon);
    icon->setPixmap(picture.pixmap(32, 32));
    icon->setFixedSize(32, 32);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(centredText(option.title, 1.0, QFont::DemiBold));
    QLabel* description = centredText(option.description, 0.85, QFont::Normal);
    description->setObjectName("description");
    QPalette palette = description->palette();
    // QLabel draws its text in the WindowText role, so this is the colour to change.
    palette.setColor(QPalette::WindowText, secondaryText());
    description->setPalette(palette);
    // Three lines, whatever the text: both cards keep one height, and a longer text is cut.
    description->setFixedHeight(QFontMetrics(description->font()).lineSpacing() * 3);
    text->addWidget(description);
    column->addLayout(text);

    auto* card = new BoxBackground(content);
    // The background wraps the content and covers the whole button, so it has to let the mouse
    // through too.
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    // A QPushButton takes its size hint from its own text and icon, both empty here, and not from
    // a layout inside it. The card's height therefore has to be passed on by hand, or the content
    // would be squeezed.
    button->setMinimumHeight(card->sizeHint().height());
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    makeKeyboardCard(button, 8);
    return button;
}

} // namespace

std::vector<AppTypeSelector::Option> AppTypeSelector::options() {
    return {
        {"Tarvo", "heart", "Tarvo handles hosting and CDN. You just upload your releases.", AppType::tarvo},
        {"Self-Managed S3", "server.rack", "Use your own S3-compatible storage to host your releases.",
         AppType::s3},
    };
}

AppTypeSelector::AppTypeSelector(std::function<void(AppType)> onSelect, QWidget* parent) : QWidget(parent) {
    setObjectName("appTypeSelector");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);
    // Together with the equal stretch at the end, this centres the heading and cards vertically.
    layout->addStretch(1);

    // The heading's lines are at most 320 wide and wrap within that.
    auto* heading = new QVBoxLayout;
    heading->setSpacing(8);
    QLabel* title = centredText("How do you want to host your releases?", 1.25, QFont::DemiBold);
    QLabel* subtitle =
        centredText("Choose where your app updates will be stored and served from.", 1.0, QFont::Normal);
    QPalette palette = subtitle->palette();
    palette.setColor(QPalette::WindowText, secondaryText());
    subtitle->setPalette(palette);
    for (QLabel* line : {title, subtitle}) {
        line->setFixedWidth(320);
        // Measured after the font is set, so it reserves the height the wrapped text needs at that
        // width.
        line->setMinimumHeight(line->heightForWidth(320));
        heading->addWidget(line, 0, Qt::AlignHCenter);
    }
    layout->addLayout(heading);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    for (const Option& option : options()) {
        QPushButton* card = optionCard(option);
        // The type is copied because the option belongs to a temporary list that is gone after the
        // loop. Each card also keeps its own copy of the callback, which may be empty.
        connect(card, &QPushButton::clicked, this, [onSelect, type = option.type] {
            if (onSelect)
                onSelect(type);
        });
        // Equal stretch factors share the row evenly between the cards, however long their texts
        // are.
        row->addWidget(card, 1);
    }
    layout->addLayout(row);
    layout->addStretch(1);
}

// Searches the child widgets by name and gives null for a type that has no card in the option
// list.
QPushButton* AppTypeSelector::card(AppType type) const { return findChild<QPushButton*>(cardName(type)); }

} // namespace tarvo
