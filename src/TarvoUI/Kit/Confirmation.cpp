#include "TarvoUI/Kit/Confirmation.hpp"

#include "TarvoUI/Kit/AlertBox.hpp"

#include <QPushButton>

namespace tarvo {

QMessageBox* openConfirmation(const Confirmation& confirmation, const QString& objectName, QWidget* parent,
                              std::function<void(bool confirmed)> answered) {
    // The title stands in the box too: a window manager does not always draw a sheet's title.
    QMessageBox* box = alertBox(confirmation.icon, confirmation.title, confirmation.message, parent);
    box->setObjectName(objectName);
    QPushButton* confirm = addAlertButton(box, confirmation.action, QMessageBox::DestructiveRole);
    confirm->setObjectName("confirm");
    // Return only presses the focused button when it is the default: the destructive one never is.
    confirm->setAutoDefault(false);
    QPushButton* aside = nullptr;
    if (!confirmation.asideTitle.isEmpty()) {
        // The action role keeps it between the two in every platform's button order.
        aside = addAlertButton(box, confirmation.asideTitle, QMessageBox::ActionRole);
        aside->setObjectName("aside");
        aside->setAutoDefault(false);
        if (confirmation.aside)
            QObject::connect(aside, &QPushButton::clicked, box, confirmation.aside);
    }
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
