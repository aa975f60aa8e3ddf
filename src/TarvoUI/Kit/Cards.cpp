/*
 * Builds the visual pieces of the panes from plain Qt widgets and layouts: painted cards and
 * dividers, styled labels, and the rows that join them. CustomBox passes itself to titledCard,
 * which lays out the title row and a BoxBackground and returns that card so content can go into
 * its column. SettingsHeader works the same way with headerBand, filling the row it gets back.
 * Instances share no mutable state.
 */
#include "TarvoUI/Kit/Cards.hpp"

#include "TarvoUI/Kit/Color.hpp"
#include "TarvoUI/Kit/MarkdownText.hpp"
#include "TarvoUI/Kit/TypedText.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarvo {

// Translucent white, about 55% opaque (140 of 255), so the text takes on some of the card behind
// it.
QColor secondaryText() { return QColor(255, 255, 255, 140); }
QColor tertiaryText() { return QColor(255, 255, 255, 90); }

namespace {

// Starts from the widget's current palette so the other roles, such as Link, keep their colours.
void setForeground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

CrackDivider::CrackDivider(QWidget* parent) : QWidget(parent) {
    // Matches the two one-pixel rows that paintEvent fills; a taller widget would leave the rest
    // unpainted.
    setFixedHeight(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CrackDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), Color::dividerDark());
    painter.fillRect(QRect(0, 1, width(), 1), Color::dividerLight());
}

BoxBackground::BoxBackground(QWidget* content, QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(10, 10, 10, 10);
    if (content)
        column_->addWidget(content, 0, Qt::AlignHCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void BoxBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the outline inside the
    // widget: at width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 1 and 99 to
    // 100.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, Color::cardFill());
    painter.setPen(QPen(Color::cardOutline(), 1));
    painter.drawPath(shape);
}

QLabel* sectionTitle(const QString& title, QWidget* parent) {
    QLabel* label = typedLabel(title.toUpper(), parent);
    QFont font = label->font();
    // Scales whatever size the label has: 10 points become 8.5. A font sized in pixels reports -1
    // here, so the label's font must be sized in points.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    setForeground(label, tertiaryText());
    label->setContentsMargins(10, 0, 10, 0);
    return label;
}

QLabel* descriptionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setForeground(label, secondaryText());
    return label;
}

QLabel* markdownDescription(const QString& markdown, QWidget* parent) {
    QLabel* label = markdownText(markdown, parent);
    label->setObjectName(boxDescriptionName);
    setForeground(label, secondaryText());
    return label;
}

BoxBackground* titledCard(QWidget* box, const QString& title, const std::optional<QString>& description,
                          QWidget* trailing) {
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 10, 0);
    titleRow->addWidget(sectionTitle(title));
    titleRow->addStretch();
    if (trailing)
        titleRow->addWidget(trailing);
    // Until this call the row belongs to no widget and the title label has no parent; adding the
    // row hands them to `box`.
    layout->addLayout(titleRow);
    auto* card = new BoxBackground(nullptr);
    // A present but empty description still gets its label and divider; only nullopt leaves them
    // out.
    if (description) {
        card->column()->addWidget(markdownDescription(*description));
        card->column()->addWidget(new CrackDivider);
    }
    layout->addWidget(card);
    return card;
}

CustomBox::CustomBox(const QString& title, const std::optional<QString>& description, QWidget* content,
                     QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
    BoxBackground* card = titledCard(this, title, description, trailing);
    // After a description the content may fill the card's width; without one it is centred at its
    // own preferred width.
    if (content)
        card->column()->addWidget(content, 0, description ? Qt::Alignment() : Qt::AlignHCenter);
}

SettingsHeader::SettingsHeader(const QString& title, const QString& systemImage, QWidget* trailing,
                               QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const HeaderBand band = headerBand();
    layout->addWidget(band.widget);
    QHBoxLayout* row = band.row;
    // The row's own spacing: a nested layout left at -1 takes its parent's, which is 0 here.
    row->setSpacing(8);
    QLabel* heading = typedLabel(title);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    row->addWidget(heading);
    row->addStretch();
    if (trailing)
        row->addWidget(trailing);
    auto* symbol = new QLabel;
    symbol->setPixmap(Symbols::icon(systemImage).pixmap(22, 22, QIcon::Disabled));
    row->addWidget(symbol);
}

// The returned widget has no parent, so the caller must put it in a layout or otherwise own it.
// `row` belongs to that widget and lives no longer than it does.
HeaderBand headerBand() {
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 16, 10, 16);
    row->setSpacing(4);
    column->addLayout(row);
    column->addWidget(new CrackDivider);
    return {widget, row};
}

} // namespace tarvo
