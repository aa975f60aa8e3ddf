#include "TarvoUI/Kit/FocusRing.hpp"

#include "TarvoUI/Kit/TypedText.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

namespace tarvo {

void paintFocusRing(QPainter& painter, const QWidget& widget, const QRectF& rect, qreal radius) {
    paintFocusRing(painter, widget.palette(), rect, radius);
}

void paintFocusRing(QPainter& painter, const QPalette& palette, const QRectF& rect, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1.0);
    painter.setBrush(Qt::NoBrush);
    // Two tones, so that one of them stands out from whatever the ring is drawn on: the accent
    // outside, on the window's dark background, and the selected text's light colour inside it,
    // on a fill of the accent itself (a prominent button, a selected row).
    painter.setPen(QPen(palette.color(QPalette::Highlight), 2));
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    const qreal inner = std::max<qreal>(radius - 2, 0);
    painter.setPen(QPen(palette.color(QPalette::HighlightedText), 1.5));
    painter.drawRoundedRect(rect.adjusted(2.75, 2.75, -2.75, -2.75), inner, inner);
    painter.restore();
}

namespace {

/// The ring over a control: a child above the control's content, shown while the control has the
/// focus. On a card (a button given as `clicked`), Return and Enter click it.
class FocusOverlay : public QWidget {
public:
    FocusOverlay(QWidget* card, qreal radius, QAbstractButton* clicked)
        : QWidget(card), card_(card), clicked_(clicked), radius_(radius) {
        setObjectName("focusRing");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
        card->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != card_)
            return false;
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            setGeometry(card_->rect());
            setVisible(card_->hasFocus());
            raise();
            break;
        case QEvent::Resize:
            setGeometry(card_->rect());
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (clicked_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
                clicked_->click();
                return true;
            }
            break;
        }
        default:
            break;
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintFocusRing(painter, *card_, QRectF(rect()), radius_);
    }

private:
    QWidget* card_;
    QAbstractButton* clicked_;
    qreal radius_;
};

} // namespace

void makeKeyboardCard(QAbstractButton* card, qreal radius) {
    card->setFocusPolicy(Qt::StrongFocus);
    new FocusOverlay(card, radius, card);
}

void showFocusRing(QWidget* control, qreal radius) { new FocusOverlay(control, radius, nullptr); }

QToolButton* symbolButton(const QString& systemName, const QString& title, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(Symbols::icon(systemName));
    button->setToolTip(plainToolTip(title));
    button->setAccessibleName(title);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    // An auto-raised button shows its focus by a few pixels at most.
    showFocusRing(button, 4);
    return button;
}

} // namespace tarvo
