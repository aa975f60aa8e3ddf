#include "TarvoApp/Account/ChangePasswordAlert.hpp"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvo {

ChangePasswordModel::ChangePasswordModel(std::shared_ptr<AuthControllerProtocol> authController,
                                         AppState& appState)
    : authController_(std::move(authController)), appState_(appState) {}

void ChangePasswordModel::cancel() { clear(); }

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
            appState_.setError(error);
            ended();
        });
}

void ChangePasswordModel::clear() {
    currentPassword_.clear();
    newPassword_.clear();
}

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

    auto* buttons = new QDialogButtonBox;
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancelButton");
    QPushButton* change = buttons->addButton("Change", QDialogButtonBox::AcceptRole);
    change->setObjectName("changeButton");
    connect(buttons, &QDialogButtonBox::rejected, this, [this, &model] {
        model.cancel();
        reject();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, [this, &model] {
        model.change();
        accept();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(current);
    layout->addWidget(replacement);
    layout->addWidget(buttons);
}

} // namespace tarvo
