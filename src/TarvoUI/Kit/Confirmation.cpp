#include "TarvoUI/Kit/Confirmation.hpp"

#include <QPushButton>

namespace tarvo {

QMessageBox* openConfirmation(const Confirmation& confirmation, const QString& objectName, QWidget* parent,
                              std::function<void(bool confirmed)> answered) {
    auto* box =
        new QMessageBox(confirmation.icon, confirmation.title, QString(), QMessageBox::NoButton, parent);
    box->setObjectName(objectName);
    if (confirmation.heading) {
        box->setTextFormat(Qt::RichText);
        box->setText("<b>" + confirmation.title.toHtmlEscaped() + "</b>");
        box->setInformativeText(confirmation.message.toHtmlEscaped());
    } else {
        box->setTextFormat(Qt::PlainText);
        box->setText(confirmation.message);
    }
    QPushButton* confirm = box->addButton(confirmation.action, QMessageBox::DestructiveRole);
    confirm->setObjectName("confirm");
    // Return only presses the focused button when it is the default: the destructive one never is.
    confirm->setAutoDefault(false);
    QPushButton* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
    cancel->setObjectName("cancel");
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, confirm, answered = std::move(answered)] {
        if (answered)
            answered(box->clickedButton() == confirm);
    });
    box->open();
    // Opening focuses the first button in the row; the safe answer takes the keyboard instead.
    cancel->setFocus();
    return box;
}

} // namespace tarvo
