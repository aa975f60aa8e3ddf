#pragma once

#include "Platform/Error.hpp"
#include "TarvoAPI/TokenProviding.hpp"
#include "TarvoCLI/Support/EnvironmentTokenController.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

struct User;

/// Why no request of this run can be signed in, in words that say what to do.
class SignInError : public Error {
public:
    using Error::Error;
};

/// The service client's token source in the command-line program. Over the TARVO_TOKEN and
/// keychain chain it tells apart the states a request would otherwise only meet as the service's
/// "invalid bearer token": a TARVO_TOKEN that cannot be sent, and a signed-in user (the cached
/// account) whose keychain holds no token, as on a new keyring. Unlike other token sources it
/// therefore fails, with a SignInError, before such a request goes out.
class SignInTokenProvider : public TokenProviding {
public:
    SignInTokenProvider(std::shared_ptr<EnvironmentTokenController> tokens,
                        std::function<std::optional<User>()> signedInUser);

    std::optional<SecretText> getToken() const override;

    /// The problem getToken() would fail with; nothing when requests can go out as they are.
    std::optional<std::string> problem() const;
    /// From now on requests are sign-ins (login, register), which replace the stored token: an
    /// unusable stored token is then left out instead of failing them.
    void signingIn() { signingIn_ = true; }

    /// The hint that follows a problem.
    static constexpr const char* loginHint = "Run tarvo login to sign in again.";

private:
    std::optional<std::string> problemWith(const std::optional<SecretText>& token) const;

    std::shared_ptr<EnvironmentTokenController> tokens_;
    std::function<std::optional<User>()> signedInUser_;
    bool signingIn_ = false;
};

} // namespace tarvo
