/*
 * Paints three kinds of push button by hand, from the rounded fill up to the focus ring. In the
 * tinted button `setState` starts or stops a timer whose ticks turn an angle and ask for a
 * repaint, and `paintEvent` picks label, spinner or check mark from the state. The two hover
 * buttons store nothing of their own: they read pointer, press, enabled and focus state from Qt
 * each time they paint.
 */
#include "TarvoUI/Kit/HeaderButton.hpp"

#include "TarvoUI/Kit/FocusRing.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

namespace tarvo {

HeaderButton::HeaderButton(const QString& title, const QColor& tint, QWidget* parent)
    : QPushButton(title, parent), tint_(tint) {
    QFont font = this->font();
    font.setWeight(QFont::Medium);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
}

// Setting the current state again does nothing, so a running spinner keeps its angle. `spinTimer_`
// is 0 while no timer runs, which keeps a second one from starting over the first and losing its
// id.
void HeaderButton::setState(State state) {
    if (state == state_)
        return;
    state_ = state;
    if (state_ == State::loading && !spinTimer_) {
        angle_ = 0; // each run of the spinner starts from the top
        // Integer division gives 41 ms; 36 ticks of 10 degrees make a full turn in about 1.5
        // seconds.
        spinTimer_ = startTimer(1500 / 36);
    } else if (state_ != State::loading && spinTimer_) {
        killTimer(spinTimer_);
        spinTimer_ = 0;
    }
    update();
}

void HeaderButton::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

QSize HeaderButton::sizeHint() const {
    // The label reserves the space in every state, so the button never changes size.
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // The 4 is the gap between icon and label, left out without a label: a text 50 wide with an
    // icon 16 wide asks for 50 + 20 + 12 = 82.
    const int iconWidth = icon().isNull() ? 0 : iconSize().width() + (text().isEmpty() ? 0 : 4);
    return QSize(textWidth + iconWidth + 12, 28);
}

void HeaderButton::timerEvent(QTimerEvent* event) {
    // The base class runs timers of its own, such as auto-repeat, so other ids are passed on.
    if (event->timerId() != spinTimer_)
        return QPushButton::timerEvent(event);
    angle_ = (angle_ + 10) % 360;
    update();
}

void HeaderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    QColor fill = tint_;
    if (isDown())
        fill.setAlphaF(0.9f);
    painter.fillPath(shape, fill);

    const QRect area = rect().adjusted(6, 0, -6, 0);
    painter.setPen(Qt::black);
    switch (state_) {
    case State::idle:
        if (!icon().isNull()) {
            QIcon::Mode mode = QIcon::Normal;
            QRect iconRect(area.left(), (height() - iconSize().height()) / 2, iconSize().width(),
                           iconSize().height());
            if (text().isEmpty())
                iconRect.moveCenter(area.center());
            icon().paint(&painter, iconRect, Qt::AlignCenter, mode);
            painter.drawText(area.adjusted(iconSize().width() + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                             text());
        } else {
            painter.drawText(area, Qt::AlignCenter, text());
        }
        break;
    case State::loading: {
        // With the origin in the middle, the rotation turns the symbol about its own centre, hence
        // the rectangle starting at -8.
        painter.translate(rect().center());
        painter.rotate(angle_);
        Symbols::icon("circle.dashed").paint(&painter, QRect(-8, -8, 16, 16));
        break;
    }
    case State::done:
        Symbols::icon("checkmark").paint(&painter, QRect(rect().center() - QPoint(8, 8), QSize(16, 16)));
        break;
    }
    if (hasFocus()) {
        // The spinner leaves the painter moved and turned; without this reset the ring would be
        // drawn turned as well.
        painter.resetTransform();
        paintFocusRing(painter, *this, QRectF(rect()), 8);
    }
}

HeaderHoverButton::HeaderHoverButton(const QString& systemImage, const QString& title, QWidget* parent)
    : QPushButton(parent) {
    setIcon(Symbols::icon(systemImage));
    setIconSize(QSize(18, 18));
    setToolTip(title);
    setAccessibleName(title);
    setFixedSize(40, 28);
    // Makes Qt repaint when the pointer enters or leaves, which the `underMouse()` test in
    // `paintEvent` relies on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void HeaderHoverButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, QColor::fromRgbF(0.21f, 0.21f, 0.21f));
    }
    // The symbol shrinks while pressed; offsetting by half of `side` keeps it centred at both
    // sizes.
    const int side = isDown() ? 14 : 18;
    // A disabled button is drawn faint, since nothing else about it changes.
    painter.setOpacity(isEnabled() ? 1.0 : 0.35);
    icon().paint(&painter, QRect(rect().center() - QPoint(side / 2, side / 2), QSize(side, side)));
    if (hasFocus())
        paintFocusRing(painter, *this, QRectF(rect()), 6);
}

HeaderHoverTextButton::HeaderHoverTextButton(const QString& title, QWidget* parent)
    : QPushButton(title, parent) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

QSize HeaderHoverTextButton::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(text()) + 16, 28);
}

void HeaderHoverTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A press from the keyboard brings the highlight too, even with the pointer elsewhere.
    if (underMouse() || isDown()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, QColor::fromRgbF(0.21f, 0.21f, 0.21f));
    }
    painter.setOpacity(isEnabled() ? 1.0 : 0.35);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus())
        paintFocusRing(painter, *this, QRectF(rect()), 6);
}

} // namespace tarvo
