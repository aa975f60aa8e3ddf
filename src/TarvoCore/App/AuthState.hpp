#pragma once

#include "Models/User.hpp"

#include <optional>

namespace tarvo {

/// Whether somebody is signed in, and who.
class AuthState {
public:
    static AuthState authenticated(User user) { return AuthState(std::move(user)); }
    static AuthState unauthenticated() { return AuthState(std::nullopt); }

    bool isAuthenticated() const { return user_.has_value(); }
    /// The signed-in user; nullptr when unauthenticated.
    const User* user() const { return user_ ? &*user_ : nullptr; }

    bool operator==(const AuthState&) const = default;

private:
    explicit AuthState(std::optional<User> user) : user_(std::move(user)) {}

    std::optional<User> user_;
};

} // namespace tarvo
