#pragma once

#include "Models/Secret.hpp"

#include <optional>

namespace tarvo {

class APIClient;
class APIError;

/// Told of every error that the service's answer caused, before the caller sees it. The
/// desktop application signs the user out on `unauthorized`.
class APIClientDelegate {
public:
    virtual ~APIClientDelegate() = default;
    virtual void apiClient(APIClient& client, const APIError& error) = 0;
    /// The same, with the token the request carried (absent: none, or a failure that is not the
    /// answer's status). An observer that ends a sign-in on `unauthorized` ends only that one.
    virtual void requestFailed(APIClient& client, const APIError& error,
                               const std::optional<SecretText>& /*sentToken*/) {
        apiClient(client, error);
    }
};

} // namespace tarvo
