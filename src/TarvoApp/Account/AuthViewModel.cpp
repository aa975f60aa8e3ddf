/*
 * Holds what the sign-in form has been given and runs its requests. Each setter stores its value
 * and emits changed, on which a view reads everything anew. A request raises isLoading_, hands
 * copies of the fields to the task runner, and comes back through one of two callbacks; both
 * finish in end(), which lowers the flag. Failures go to the error alert.
 */
#include "TarvoApp/Account/AuthViewModel.hpp"

#include "Platform/Log.hpp"
#include "TarvoUI/Kit/ErrorText.hpp"

namespace tarvo {

AuthViewModel::AuthViewModel(std::shared_ptr<AuthControllerProtocol> authController, QWidget* window)
    : authController_(std::move(authController)), errorAlert_(new ErrorAlert(window)) {
    // Without a window the alert has no parent to delete it, so the model becomes its parent.
    if (!window)
        errorAlert_->setParent(this);
    connect(errorAlert_, &ErrorAlert::changed, this, &AuthViewModel::changed);
}

void AuthViewModel::setEmail(const QString& email) {
    email_ = email;
    Q_EMIT changed();
}

void AuthViewModel::setPassword(const QString& password) {
    password_ = password;
    Q_EMIT changed();
}

void AuthViewModel::setName(const QString& name) {
    name_ = name;
    Q_EMIT changed();
}

// The name counts only when registering: "a@b" with a password is complete for a login, but not
// for a registration with an empty name.
bool AuthViewModel::isComplete() const {
    return email_.contains('@') && !password_.isEmpty() && (mode_ == Mode::login || !name_.isEmpty());
}

QString AuthViewModel::title() const { return mode_ == Mode::login ? "Login" : "Register"; }

QString AuthViewModel::switchTitle() const {
    return mode_ == Mode::login ? "Don't have an account? Register" : "Already have an account? Login";
}

QString AuthViewModel::resetMessage() const {
    return "If an account exists for " + email_ + ", a password reset link has been sent.";
}

// Checks neither the fields nor a running request. The button is kept off by isSubmitEnabled(),
// and the Return key by returnPressed(); another caller has to guard against a second request
// itself.
void AuthViewModel::submit() {
    isLoading_ = true;
    errorAlert_->dismiss();
    Q_EMIT changed();
    // The call runs on a worker with copies of the fields; the password travels only as a secret.
    const bool registering = mode_ == Mode::registration;
    const std::string email = email_.toStdString();
    const SecretText password(password_.toStdString());
    const std::string name = name_.toStdString();
    std::shared_ptr<AuthControllerProtocol> controller = authController_;
    // The mode was copied too, so switching forms during the request does not change which call is
    // made. The bool carries no meaning: which callback runs tells success from failure.
    runner_.run<bool>(
        [controller, registering, email, password, name] {
            if (registering)
                controller->registerUser(email, password, name);
            else
                controller->login(email, password);
            return true;
        },
        [this](bool) { end(); },
        [this](std::exception_ptr error) {
            Log("auth").error("sign-in failed: {}", alertMessage(error).toStdString());
            errorAlert_->present(error);
            end();
        });
}

void AuthViewModel::returnPressed() {
    if (!isLoading_)
        submit();
}

void AuthViewModel::requestPasswordReset() {
    if (!email_.contains('@'))
        return;
    isLoading_ = true;
    Q_EMIT changed();
    const std::string email = email_.toStdString();
    std::shared_ptr<AuthControllerProtocol> controller = authController_;
    runner_.run<bool>(
        [controller, email] {
            controller->requestPasswordReset(email);
            return true;
        },
        [this](bool) {
            // Set before end(), whose changed signal is what makes the view look at the flag and
            // open the box.
            showResetConfirmation_ = true;
            end();
        },
        [this](std::exception_ptr error) {
            errorAlert_->present(error);
            end();
        });
}

// The three fields keep their text, so an e-mail typed for a login is still there for registering.
void AuthViewModel::switchMode() {
    mode_ = mode_ == Mode::login ? Mode::registration : Mode::login;
    errorAlert_->dismiss();
    Q_EMIT changed();
}

void AuthViewModel::dismissResetConfirmation() {
    showResetConfirmation_ = false;
    Q_EMIT changed();
}

// The flag drops before the signal, so listeners already see the form as idle. The callback comes
// last, after they have been told.
void AuthViewModel::end() {
    isLoading_ = false;
    Q_EMIT changed();
    if (onRequestEnded)
        onRequestEnded();
}

} // namespace tarvo
