#pragma once

#include "Models/Secret.hpp"

#include <string>

namespace tarvo {

/// The access key that writes to a self-hosted app's bucket. Kept in the keychain as its JSON
/// object; the secret has no text form of its own.
struct S3Credentials {
    std::string accessKeyID;
    SecretText secretAccessKey;

    bool operator==(const S3Credentials&) const = default;
};

void to_json(Json& out, const S3Credentials& credentials);
void from_json(const Json& in, S3Credentials& credentials);

} // namespace tarvo
