#pragma once

// The one way a view asks before it deletes or replaces something: a window-modal box whose
// destructive button stands first, with "Cancel" as the default button and as the Escape action,
// so that Return, Space or Escape pressed out of habit never destroys anything.

#include <QMessageBox>
#include <QString>

#include <functional>

namespace tarvo {

struct Confirmation {
    QMessageBox::Icon icon = QMessageBox::Warning;
    /// The window title, which also stands in bold in the box, above the message.
    QString title;
    QString message;
    /// The destructive button's title ("Delete", "Revoke", "Generate New Key", …).
    QString action;
};

/// Opens the confirmation over `parent` and returns it (it deletes itself once closed). However
/// it closes, `answered` runs once: with true only when the destructive button was clicked. The
/// box's object name is `objectName`, its destructive button "confirm", its Cancel "cancel".
QMessageBox* openConfirmation(const Confirmation& confirmation, const QString& objectName, QWidget* parent,
                              std::function<void(bool confirmed)> answered);

} // namespace tarvo
