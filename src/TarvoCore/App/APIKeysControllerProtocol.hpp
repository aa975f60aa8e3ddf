#pragma once

#include "Models/APIKey.hpp"
#include "Models/APIKeyScope.hpp"
#include "Models/CreatedAPIKey.hpp"
#include "TarvoCore/App/ObservableObject.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// The account's API keys as the views see them. Observed properties: "keys", "isLoading",
/// "requiresAuthentication", "error". No operation throws. The state is returned by value: the
/// settings page reads it on the UI thread while a fetch, create or delete runs on a worker.
class APIKeysControllerProtocol : public ObservableObject {
public:
    virtual std::vector<APIKey> keys() const = 0;
    virtual bool isLoading() const = 0;
    /// True after the service refused the last list fetch as unauthorized.
    virtual bool requiresAuthentication() const = 0;
    virtual std::exception_ptr error() const = 0;
    /// Users clear the error by writing nothing.
    virtual void setError(std::exception_ptr error) = 0;

    virtual void fetch() = 0;
    /// The new key with its token (held nowhere else), or nothing after a failure.
    virtual std::optional<CreatedAPIKey> create(const std::string& name, APIKeyScope scope) = 0;
    virtual void deleteKey(const APIKey& key) = 0;
};

} // namespace tarvo
