#pragma once

// The sign-in form's state: which form shows (sign in or register), the three fields, whether a
// request runs, the last failure and the reset confirmation. It never navigates: once the sign-in
// controller reports a signed-in user, the window's content replaces the form.

#include "TarvoCore/App/AuthControllerProtocol.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tarvo {

class AuthViewModel : public QObject {
    Q_OBJECT
public:
    enum class Mode { login, registration };

    /// `window` carries the error alert; with none (headless) the alert's state is kept only.
    explicit AuthViewModel(std::shared_ptr<AuthControllerProtocol> authController, QWidget* window = nullptr);

    Mode mode() const { return mode_; }
    const QString& email() const { return email_; }
    const QString& password() const { return password_; }
    const QString& name() const { return name_; }
    bool isLoading() const { return isLoading_; }
    ErrorAlert& errorAlert() { return *errorAlert_; }
    bool showResetConfirmation() const { return showResetConfirmation_; }

    void setEmail(const QString& email);
    void setPassword(const QString& password);
    void setName(const QString& name);

    /// An e-mail with an "@", a password and, when registering, a name.
    bool isComplete() const;
    bool isSubmitEnabled() const { return !isLoading_ && isComplete(); }
    bool isForgotPasswordEnabled() const { return !isLoading_; }

    QString title() const;
    QString submitTitle() const { return title(); }
    QString switchTitle() const;
    QString resetMessage() const;

    /// The submit button: signs in or registers with the fields as they are.
    void submit();
    /// The Return key: submits whatever the form holds, also an incomplete form, but never a
    /// second time while a request runs.
    void returnPressed();
    /// Sends the reset e-mail request, unless the e-mail field holds no "@".
    void requestPasswordReset();
    void switchMode();
    void dismissResetConfirmation();

    /// Runs after every request has delivered its outcome (tests wait on it).
    std::function<void()> onRequestEnded;

Q_SIGNALS:
    void changed();

private:
    void end();

    std::shared_ptr<AuthControllerProtocol> authController_;
    ErrorAlert* errorAlert_; // owned by the window, or by this model without one
    TaskRunner runner_;
    Mode mode_ = Mode::login;
    QString email_;
    QString password_;
    QString name_;
    bool isLoading_ = false;
    bool showResetConfirmation_ = false;
};

} // namespace tarvo
