#include "TarvoUI/Kit/AlertBox.hpp"

#include <QLabel>

namespace tarvo {

QMessageBox* alertBox(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent) {
    auto* box =
        new QMessageBox(icon, title, "<b>" + title.toHtmlEscaped() + "</b>", QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::RichText);
    box->setInformativeText(message.toHtmlEscaped());
    // The box is as narrow as its widest word otherwise: the message label sets its width.
    if (auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel"))
        label->setMinimumWidth(alertMessageWidth);
    return box;
}

} // namespace tarvo
