/*
 * Converts the account to and from a JSON object of three required members.
 */
#include "Models/User.hpp"

namespace tarvo {

User User::mock() { return User{Uuid::random(), "Sample User", "user@tarvo.example"}; }

void to_json(Json& out, const User& user) {
    out = json::ObjectWriter().set("id", user.id).set("name", user.name).set("email", user.email).take();
}

void from_json(const Json& in, User& user) {
    json::ObjectReader reader(in);
    auto id = reader.required<Uuid>("id");
    auto name = reader.required<std::string>("name");
    // Assigned last, so an error in any member leaves user as it was.
    user = User{id, std::move(name), reader.required<std::string>("email")};
}

} // namespace tarvo
