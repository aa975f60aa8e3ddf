/*
 * Turns the account requests and answers into the service's JSON and back. Each record has a
 * writer and a reader with the same keys, and every field is required, so nothing is left out on
 * writing or tolerated as missing on reading. Passwords and the bearer token are handed to the
 * JSON layer as SecretText and read back as SecretText, without passing through a plain string
 * here. The readers assign straight into the caller's record, field by field.
 */
#include "TarvoAPI/UserRecords.hpp"

namespace tarvo {

void to_json(Json& out, const RegisterRequest& request) {
    out = json::ObjectWriter()
              .set("email", request.email)
              .set("password", request.password)
              .set("name", request.name)
              .take();
}

// If a read throws, the fields before it have already been assigned, so the record should be used
// only after a normal return.
void from_json(const Json& in, RegisterRequest& request) {
    json::ObjectReader reader(in);
    request.email = reader.required<std::string>("email");
    // Reading as SecretText keeps the password in its own type from the start; std::string here
    // would leave a plain copy in between.
    request.password = reader.required<SecretText>("password");
    request.name = reader.required<std::string>("name");
}

void to_json(Json& out, const LoginRequest& request) {
    out = json::ObjectWriter().set("email", request.email).set("password", request.password).take();
}

void from_json(const Json& in, LoginRequest& request) {
    json::ObjectReader reader(in);
    request.email = reader.required<std::string>("email");
    request.password = reader.required<SecretText>("password");
}

void to_json(Json& out, const UserUpdateRequest& request) {
    out = json::ObjectWriter().set("name", request.name).take();
}

// With a single field the reader can be a temporary: it lives until the end of the full
// expression, after the name was read.
void from_json(const Json& in, UserUpdateRequest& request) {
    request.name = json::ObjectReader(in).required<std::string>("name");
}

void to_json(Json& out, const PasswordResetRequest& request) {
    out = json::ObjectWriter().set("email", request.email).take();
}

void from_json(const Json& in, PasswordResetRequest& request) {
    request.email = json::ObjectReader(in).required<std::string>("email");
}

// Sends both passwords in one body. Whether the new one was typed twice alike, or differs from the
// current one, is not looked at here.
void to_json(Json& out, const ChangePasswordRequest& request) {
    out = json::ObjectWriter()
              .set("currentPassword", request.currentPassword)
              .set("newPassword", request.newPassword)
              .take();
}

void from_json(const Json& in, ChangePasswordRequest& request) {
    json::ObjectReader reader(in);
    request.currentPassword = reader.required<SecretText>("currentPassword");
    request.newPassword = reader.required<SecretText>("newPassword");
}

void to_json(Json& out, const UserResponse& user) {
    out = json::ObjectWriter().set("id", user.id).set("email", user.email).set("name", user.name).take();
}

void from_json(const Json& in, UserResponse& user) {
    json::ObjectReader reader(in);
    user.id = reader.required<Uuid>("id");
    user.email = reader.required<std::string>("email");
    user.name = reader.required<std::string>("name");
}

// The nested user is written with the UserResponse conversion, so its keys are defined in one
// place and sit under "user", beside the token.
void to_json(Json& out, const AuthResponse& response) {
    out = json::ObjectWriter().set("user", response.user).set("token", response.token).take();
}

// Both parts are required: a sign-in answer without a token is not accepted as a user alone.
void from_json(const Json& in, AuthResponse& response) {
    json::ObjectReader reader(in);
    response.user = reader.required<UserResponse>("user");
    response.token = reader.required<SecretText>("token");
}

void to_json(Json& out, const MessageResponse& response) {
    out = json::ObjectWriter().set("message", response.message).take();
}

// The message is passed on as the service worded it.
void from_json(const Json& in, MessageResponse& response) {
    response.message = json::ObjectReader(in).required<std::string>("message");
}

} // namespace tarvo
