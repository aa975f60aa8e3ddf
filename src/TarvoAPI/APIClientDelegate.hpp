#pragma once

namespace tarvo {

class APIClient;
class APIError;

/// Told of every error that the service's answer caused, before the caller sees it. The
/// desktop application signs the user out on `unauthorized`.
class APIClientDelegate {
public:
    virtual ~APIClientDelegate() = default;
    virtual void apiClient(APIClient& client, const APIError& error) = 0;
};

} // namespace tarvo
