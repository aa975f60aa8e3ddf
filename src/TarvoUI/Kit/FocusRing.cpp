#include "TarvoUI/Kit/FocusRing.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace tarvo {

void paintFocusRing(QPainter& painter, const QWidget& widget, const QRectF& rect, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(widget.palette().color(QPalette::Highlight), 2));
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

namespace {

/// The ring over a card: a child above the card's content, shown while the card has the focus.
class CardFocus : public QWidget {
public:
    CardFocus(QAbstractButton* card, qreal radius) : QWidget(card), card_(card), radius_(radius) {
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
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                card_->click();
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
    QAbstractButton* card_;
    qreal radius_;
};

} // namespace

void makeKeyboardCard(QAbstractButton* card, qreal radius) {
    card->setFocusPolicy(Qt::StrongFocus);
    new CardFocus(card, radius);
}

} // namespace tarvo
