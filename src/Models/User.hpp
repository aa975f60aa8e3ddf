#pragma once

#include "Platform/JsonCoding.hpp"

#include <string>

namespace tarvo {

/// The signed-in account, cached under "user".
struct User {
    Uuid id;
    std::string name;
    std::string email;

    static User mock();

    bool operator==(const User&) const = default;
};

void to_json(Json& out, const User& user);
void from_json(const Json& in, User& user);

} // namespace tarvo
