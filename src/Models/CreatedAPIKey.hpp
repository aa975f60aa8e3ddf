#pragma once

#include "Models/APIKeyScope.hpp"
#include "Models/Secret.hpp"
#include "Platform/Uuid.hpp"

#include <string>

namespace tarvo {

/// The service's answer when a key has just been created: the only record with the key's
/// token. Memory only: it has no encoded form.
struct CreatedAPIKey {
    Uuid id;
    std::string name;
    APIKeyScope scope = APIKeyScope::release;
    SecretText token;

    bool operator==(const CreatedAPIKey&) const = default;
};

} // namespace tarvo
