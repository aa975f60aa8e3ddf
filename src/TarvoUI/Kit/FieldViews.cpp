/*
 * Builds the rows and boxes of a form: editable fields, read-only values and on/off switches. The
 * rows share small helpers for plain labels and frameless fields. ElidedLabel keeps the full text
 * apart from the shortened text QLabel draws, and cuts it again whenever the text, size or font
 * changes; TextRow relies on this when it sets a font on a finished label. Switch paints itself
 * from its checked, focused and enabled state, and ToggleBox puts one beside a title.
 */
#include "TarvoUI/Kit/FieldViews.hpp"

#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/FocusRing.hpp"
#include "TarvoUI/Kit/TypedText.hpp"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

QLabel* plainLabel(const QString& text, const QColor& color) {
    auto* label = new QLabel(text);
    // Without this QLabel guesses the format, and a text such as "<b>x</b>" would lose its tags
    // and show in bold.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLineEdit* borderlessField(const QString& text, const QString& prompt) {
    auto* field = new QLineEdit(text);
    field->setPlaceholderText(prompt);
    field->setFrame(false);
    // Dropping the frame still leaves the field's own fill, so the base colour goes too and the
    // background behind shows through.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
    return field;
}

} // namespace

TextFieldRow::TextFieldRow(const std::optional<QString>& label, const QString& text, const QString& prompt,
                           bool isSecure, QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (label)
        layout->addWidget(plainLabel(*label, secondaryText()));
    field_ = borderlessField(text, prompt);
    field_->setObjectName("field");
    // The label beside the field is drawn apart from it: a screen reader gets it as the field's
    // name (the prompt where there is no label).
    field_->setAccessibleName(label ? *label : prompt);
    field_->setAlignment(Qt::AlignRight);
    // Password echo also keeps the field's own copy and cut from giving out the text.
    if (isSecure)
        field_->setEchoMode(QLineEdit::Password);
    layout->addWidget(field_, 1);
    if (trailing)
        layout->addWidget(trailing);
}

TextFieldBox::TextFieldBox(const QString& label, const std::optional<QString>& description,
                           const QString& text, const QString& prompt, QWidget* parent)
    : QWidget(parent) {
    BoxBackground* card = titledCard(this, label, description);
    field_ = borderlessField(text, prompt);
    field_->setObjectName("field");
    field_->setAccessibleName(label);
    card->column()->addWidget(field_);
}

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setFullText(text);
}

// Both calls are needed: the layout must learn of the new size hint, and when the width stays the
// same no resize event comes to cut the new text.
void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    updateGeometry();
    fit();
}

// Measures the full text, not the one drawn: a label once cut would otherwise ask only for its cut
// width and never grow back. With no margins, a text 80.3 wide asks for 81 + 1 = 82.
QSize ElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    // Rounded up, and a point to spare: eliding measures in fractions of a point.
    const int text = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_))) + 1;
    return {text + margins.left() + margins.right() + 2 * margin(), QLabel::sizeHint().height()};
}

// Lets a layout squeeze the label down to three "M", but never asks for more than the full text
// needs. With an "M" 10 wide, a label hinting 82 may shrink to 30, while one hinting 15 stays at
// 15.
QSize ElidedLabel::minimumSizeHint() const {
    return {std::min(sizeHint().width(), fontMetrics().horizontalAdvance(QString(3, QChar('M')))),
            QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A new font changes both the wanted width and the place of the cut, even when the label's
    // size does not change.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        fit();
    }
}

void ElidedLabel::fit() {
    // Always cuts from the full text, so a label that gets wider shows more of it again.
    const QString shown = fontMetrics().elidedText(full_, mode_, std::max(contentsRect().width(), 0));
    if (shown != text())
        setText(shown);
    // The tooltip is there only while something is cut off; it is cleared as soon as the whole
    // text fits.
    setToolTip(shown == full_ ? QString() : plainToolTip(full_));
}

namespace {

ElidedLabel* tertiaryElided(const QString& text) {
    auto* label = new ElidedLabel(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tertiaryText());
    label->setPalette(palette);
    return label;
}

} // namespace

TextRow::TextRow(const QString& label, const QString& content, QWidget* parent)
    : TextRow(label, tertiaryElided(content), parent) {}

// Takes the value widget into the row and replaces its font and object name, so whatever the
// caller set for those two before is lost.
TextRow::TextRow(const QString& label, QWidget* value, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plainLabel(label, secondaryText()));
    // The gap takes the spare width and pushes the value to the right edge.
    layout->addStretch();
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    value->setFont(font);
    value->setObjectName("value");
    layout->addWidget(value);
}

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    // Being checkable is what makes a click or Space flip isChecked(), which the painting reads.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The ring stands outside the pill, apart from it, so it shows on a switch that is on too.
    if (hasFocus())
        paintFocusRing(painter, *this, QRectF(rect()), height() / 2.0);
    // Set after the ring is drawn, so it fades only the pill and the knob.
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    const QRectF track = QRectF(rect()).adjusted(focusMargin, focusMargin, -focusMargin, -focusMargin);
    QPainterPath pill;
    pill.addRoundedRect(track, track.height() / 2.0, track.height() / 2.0);
    painter.fillPath(pill, isChecked() ? palette().color(QPalette::Highlight) : QColor(0x48, 0x48, 0x48));
    // The knob keeps 2 points clear of the pill on its top, bottom and outer side. For a track 20
    // high from x = 3 to 39 the knob is 16 wide, at x = 5 when off and 39 - 16 - 2 = 21 when on.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setBrush(QColor(0xf2, 0xf2, 0xf2));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

ToggleBox::ToggleBox(const QString& label, const std::optional<QString>& description, bool isOn,
                     QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = plainLabel(label, palette().color(QPalette::WindowText));
    QFont font = title->font();
    font.setWeight(QFont::Medium);
    title->setFont(font);
    texts->addWidget(title);
    if (description)
        texts->addWidget(markdownDescription(*description));
    layout->addLayout(texts, 1);
    toggle_ = new Switch;
    toggle_->setObjectName("toggle");
    toggle_->setAccessibleName(label);
    // Set before a caller can connect to the switch, so the starting state is not reported as a
    // change.
    toggle_->setChecked(isOn);
    // Aligned to the top, the switch stays level with the title however tall the description
    // grows.
    layout->addWidget(toggle_, 0, Qt::AlignTop);
}

} // namespace tarvo
