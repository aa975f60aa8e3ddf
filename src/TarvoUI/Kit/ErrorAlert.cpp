/*
 * Keeps one error message and the window-modal box that shows it. present() replaces whatever is
 * showing, stores the message, emits changed() and opens the box; the box's finished signal leads
 * back to dismiss(), which empties both. At the end, highBackground() wraps a widget in a
 * self-painted raised card.
 */
#include "TarvoUI/Kit/ErrorAlert.hpp"

#include "TarvoUI/Kit/AlertBox.hpp"
#include "TarvoUI/Kit/ErrorText.hpp"

#include <QGraphicsDropShadowEffect>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvo {

ErrorAlert::ErrorAlert(QWidget* window) : QObject(window), window_(window) {}

void ErrorAlert::present(std::exception_ptr error) { present(alertMessage(error)); }

void ErrorAlert::present(const QString& message) {
    // Closing the old box runs its finished handler, and so dismiss(), which clears the old
    // message. This must come before the new message is stored, or it would be erased.
    if (box_)
        box_->close();
    message_ = message;
    Q_EMIT changed();
    if (!window_)
        return;
    auto* box = makeBox(message, window_);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Closing by any means empties the error, so the alert never comes back by itself.
    connect(box, &QMessageBox::finished, this, [this, box] {
        // A box that is no longer the current one must not empty a newer error.
        if (box_ == box)
            dismiss();
    });
    box_ = box;
    box->open();
}

QMessageBox* ErrorAlert::makeBox(const QString& message, QWidget* parent) {
    auto* box = alertBox(QMessageBox::NoIcon, tr("Error"), message, parent);
    box->setObjectName("errorAlert");
    box->addButton(tr("OK"), QMessageBox::AcceptRole);
    return box;
}

void ErrorAlert::dismiss() {
    // The member is cleared before close(), so the finished handler finds no match and does not
    // enter dismiss() again.
    QPointer<QMessageBox> box = box_;
    box_ = nullptr;
    if (box)
        box->close();
    // A second call finds no message and emits nothing.
    if (message_) {
        message_.reset();
        Q_EMIT changed();
    }
}

namespace {

class HighBackground : public QWidget {
public:
    explicit HighBackground(QWidget* content) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 0);
        shadow->setColor(QColor(0, 0, 0, 38));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The inset is half the 2.5 pen, so the stroke covers 0 to 2.5 from the edge and is not
        // clipped.
        shape.addRoundedRect(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 6, 6);
        painter.fillPath(shape, QColor::fromRgbF(0.18f, 0.18f, 0.18f));
        painter.setPen(QPen(QColor::fromRgbF(0.11f, 0.11f, 0.11f), 2.5));
        painter.drawPath(shape);
        QPainterPath inner;
        inner.addRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 5, 5);
        painter.setPen(QPen(QColor::fromRgbF(0.25f, 0.25f, 0.25f), 1));
        painter.drawPath(inner);
    }
};

} // namespace

QWidget* highBackground(QWidget* content) {
    auto* outer = new QWidget;
    auto* layout = new QVBoxLayout(outer);
    // The shadow falls outside the card's own rectangle, so the wrapper leaves room for it.
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(new HighBackground(content));
    return outer;
}

} // namespace tarvo
