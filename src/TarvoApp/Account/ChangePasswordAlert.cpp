/*
 * Lets the signed-in user replace the password. The dialog writes each edit into the model;
 * "Change" makes the model send both texts on the task runner and closes the dialog without
 * waiting. The outcome therefore arrives when the dialog is already closed, and a failure is
 * reported through the application's state. Cancelling and a finished change both empty the two
 * texts.
 */
#include "TarvoApp/Account/ChangePasswordAlert.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvo {

ChangePasswordModel::ChangePasswordModel(std::shared_ptr<AuthControllerProtocol> authController,
                                         AppState& appState)
    : authController_(std::move(authController)), appState_(appState) {}

void ChangePasswordModel::cancel() { clear(); }

// The texts are copied into secrets for the worker, while the model's own copies stay until the
// outcome is in. Success and failure both pass through ended, so they are emptied either way.
void ChangePasswordModel::change() {
    std::shared_ptr<AuthControllerProtocol> controller = authController_;
    const SecretText current(currentPassword_.toStdString());
    const SecretText replacement(newPassword_.toStdString());
    auto ended = [this] {
        clear();
        if (onChangeEnded)
            onChangeEnded();
    };
    runner_.run<bool>(
        [controller, current, replacement] {
            controller->changePassword(current, replacement);
            return true;
        },
        [ended](bool) { ended(); },
        [this, ended](std::exception_ptr error) {
            // The error is stored before ended() runs, so onChangeEnded can already read it.
            appState_.setError(error);
            ended();
        });
}

void ChangePasswordModel::clear() {
    currentPassword_.clear();
    newPassword_.clear();
}

// The handlers keep a reference to the model, so it must outlive the dialog. It must also outlast
// the closing, since the request's callbacks use it.
ChangePasswordDialog::ChangePasswordDialog(ChangePasswordModel& model, QWidget* parent) : QDialog(parent) {
    setObjectName("changePasswordAlert");
    setWindowTitle("Change Password");
    auto* title = new QLabel("<b>Change Password</b>");
    auto* current = new QLineEdit(model.currentPassword());
    current->setObjectName("currentPasswordField");
    current->setPlaceholderText("Current Password");
    // The placeholders are the fields' only labels, gone once something is typed.
    current->setAccessibleName(current->placeholderText());
    current->setEchoMode(QLineEdit::Password);
    auto* replacement = new QLineEdit(model.newPassword());
    replacement->setObjectName("newPasswordField");
    replacement->setPlaceholderText("New Password");
    replacement->setAccessibleName(replacement->placeholderText());
    replacement->setEchoMode(QLineEdit::Password);
    connect(current, &QLineEdit::textEdited, this,
            [&model](const QString& text) { model.setCurrentPassword(text); });
    connect(replacement, &QLineEdit::textEdited, this,
            [&model](const QString& text) { model.setNewPassword(text); });

    // The buttons in a row of their own rather than a button box: the box hands the keyboard on
    // through a focus proxy, and Tab forward then passed its first button, Cancel, by.
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("cancelButton");
    // Push buttons in a dialog are auto-default, and such a button takes over the Return key while
    // it has the focus. With this off, Return stays with "Change".
    cancel->setAutoDefault(false);
    auto* change = new QPushButton("Change");
    change->setObjectName("changeButton");
    change->setDefault(true);
    // reject() also emits rejected, so cancel() runs twice here. The second run only empties texts
    // that are already empty.
    connect(cancel, &QPushButton::clicked, this, [this, &model] {
        model.cancel();
        reject();
    });
    // Escape, or closing the box, cancels as the button does.
    connect(this, &QDialog::rejected, this, [&model] { model.cancel(); });
    // The model reads its texts before the dialog closes. accept() does not emit rejected, so the
    // cancel handler stays out of this path.
    connect(change, &QPushButton::clicked, this, [this, &model] {
        model.change();
        accept();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(change);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(current);
    layout->addWidget(replacement);
    layout->addLayout(buttons);
    // Set only after the layout has taken in all four widgets, because setTabOrder() needs both of
    // its widgets in the same window.
    QWidget::setTabOrder(current, replacement);
    QWidget::setTabOrder(replacement, cancel);
    QWidget::setTabOrder(cancel, change);
}

} // namespace tarvo
