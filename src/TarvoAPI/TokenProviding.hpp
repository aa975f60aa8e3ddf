#pragma once

#include "Models/Secret.hpp"

#include <optional>

namespace tarvo {

/// Where the service client gets the bearer token of the signed-in user. Asked once for every
/// request, just before it is sent; nothing of the answer is kept.
class TokenProviding {
public:
    virtual ~TokenProviding() = default;
    /// The current token, or absent when nobody is signed in. Cannot fail.
    virtual std::optional<SecretText> getToken() const = 0;
};

} // namespace tarvo
