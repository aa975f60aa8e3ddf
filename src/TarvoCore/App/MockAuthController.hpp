/*
 * Declares an account controller that answers from its own fields. The state given at construction
 * need not match the sample user; signIn(), which registration and login share, and update() put
 * that user into it.
 */
#pragma once

#include "TarvoCore/App/AuthControllerProtocol.hpp"
#include "TarvoCore/Services/Auth/TokenControllerProtocol.hpp"

#include <memory>

namespace tarvo {

/// A stand-in for previews of the desktop views: a fixed sample user, never the service.
class MockAuthController : public AuthControllerProtocol {
public:
    // The token controller must not be null: signing in and out use it without a test.
    MockAuthController(AuthState state, std::shared_ptr<TokenControllerProtocol> tokenController);

    AuthState state() const override { return state_; }
    std::shared_ptr<AuthControllerDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AuthControllerDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }

    User registerUser(const std::string& email, const SecretText& password, const std::string& name) override;
    User login(const std::string& email, const SecretText& password) override;
    void logout() override;
    User update(const std::string& name) override;
    // Gives the sample user whatever state() says, even after logout().
    User fetchUser() override { return sampleUser_; }
    void requestPasswordReset(const std::string&) override {}
    void changePassword(const SecretText&, const SecretText&) override {}

private:
    User signIn();

    AuthState state_;
    std::shared_ptr<TokenControllerProtocol> tokenController_;
    // Weak, so the controller does not keep its delegate alive; delegate() returns null once it is
    // gone.
    std::weak_ptr<AuthControllerDelegate> delegate_;
    User sampleUser_ = User::mock();
};

} // namespace tarvo
