#pragma once

// The one way a view asks before it deletes, replaces or publishes something: a window-modal box
// whose destructive button stands first, with "Cancel" as the default button and as the Escape
// action, so that Return, Space or Escape pressed out of habit never destroys anything, nor Return
// after Tab has moved the focus onto the destructive button.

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
    /// A harmless third button between the two ("Learn More"), named "aside", when not empty:
    /// clicking it runs `aside` and closes the box as Cancel does.
    QString asideTitle = {};
    std::function<void()> aside = {};
};

/// Opens the confirmation over `parent` and returns it (it deletes itself once closed). However
/// it closes, `answered` runs once: with true only when the destructive button was clicked. The
/// box's object name is `objectName`, its destructive button "confirm", its Cancel "cancel".
QMessageBox* openConfirmation(const Confirmation& confirmation, const QString& objectName, QWidget* parent,
                              std::function<void(bool confirmed)> answered);

} // namespace tarvo
