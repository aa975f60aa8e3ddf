#pragma once

#include "Platform/Json.hpp"

#include <string>

namespace tarvo {

/// A code-signing identity of the user's keychain.
struct CodesignIdentity {
    /// The certificate's hash in hexadecimal, as the keychain listing prints it.
    std::string hash;
    /// The full name, ending with the team identifier in parentheses.
    std::string name;
    std::string teamID;

    /// Identity in lists and pickers: two identities with one hash share it.
    const std::string& id() const { return hash; }
    /// The name begins with "Developer ID Application:" (case-sensitive, colon included).
    bool isDeveloperID() const;

    bool operator==(const CodesignIdentity&) const = default;
};

void to_json(Json& out, const CodesignIdentity& identity);
void from_json(const Json& in, CodesignIdentity& identity);

} // namespace tarvo
