#pragma once

// The sign-in form shown as the main window's whole content while nobody is signed in: sign in,
// create an account, or ask for a password-reset e-mail. The logic lives in AuthViewModel.

#include "TarvoApp/Account/AuthViewModel.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace tarvo {

class HeaderButton;

class AuthView : public QWidget {
public:
    explicit AuthView(std::shared_ptr<AuthControllerProtocol> authController, QWidget* parent = nullptr);
    ~AuthView() override;

    AuthViewModel& model() { return *model_; }

private:
    void update();

    std::unique_ptr<AuthViewModel> model_;
    QLabel* title_;
    QLineEdit* name_;
    QLineEdit* email_;
    QLineEdit* password_;
    HeaderButton* submit_;
    QPushButton* forgot_;
    QPushButton* switch_;
    QPointer<QMessageBox> resetBox_;
};

} // namespace tarvo
