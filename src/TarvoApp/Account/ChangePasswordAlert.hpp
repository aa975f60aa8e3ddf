#pragma once

// The signed-in user changes the account password: two masked fields, "Cancel" and "Change".
// The alert shows no progress and no success; a failure lands in the application's error.

#include "Models/AppState.hpp"
#include "TarvoCore/App/AuthControllerProtocol.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

namespace tarvo {

class ChangePasswordModel {
public:
    ChangePasswordModel(std::shared_ptr<AuthControllerProtocol> authController, AppState& appState);

    const QString& currentPassword() const { return currentPassword_; }
    const QString& newPassword() const { return newPassword_; }
    void setCurrentPassword(const QString& text) { currentPassword_ = text; }
    void setNewPassword(const QString& text) { newPassword_ = text; }

    void cancel();
    /// Sends the two texts as they are (no check: the service decides), then empties both.
    void change();

    /// Runs after a change has delivered its outcome (tests wait on it).
    std::function<void()> onChangeEnded;

private:
    void clear();

    std::shared_ptr<AuthControllerProtocol> authController_;
    AppState& appState_;
    TaskRunner runner_;
    QString currentPassword_;
    QString newPassword_;
};

/// The alert itself, titled "Change Password"; it closes with either button.
class ChangePasswordDialog : public QDialog {
public:
    ChangePasswordDialog(ChangePasswordModel& model, QWidget* parent);
};

} // namespace tarvo
