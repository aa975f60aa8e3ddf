/*
 * Declares the bodies exchanged with the service for registration, sign-in, profile and password
 * changes. Every record can be written and read, and none has optional fields. Passwords and
 * tokens are SecretText, so a field that holds one should keep that type. Only UserResponse, which
 * holds no secret, can be compared for equality.
 */
#pragma once

#include "TarvoAPI/RecordCoding.hpp"

#include <string>

namespace tarvo {

struct RegisterRequest {
    std::string email;
    SecretText password;
    /// The user's display name.
    std::string name;
};

struct LoginRequest {
    std::string email;
    SecretText password;
};

// The name is not optional, so each update sends one. The email and password are not part of it; a
// new password goes through ChangePasswordRequest.
struct UserUpdateRequest {
    std::string name;
};

// Needs only the email, since someone who lost the password has no secret to give.
struct PasswordResetRequest {
    std::string email;
};

// Carries the current password as well as the new one.
struct ChangePasswordRequest {
    SecretText currentPassword;
    SecretText newPassword;
};

/// The account as the service describes it.
struct UserResponse {
    Uuid id;
    std::string email;
    std::string name;

    bool operator==(const UserResponse&) const = default;
};

/// The answer to registration and sign-in: the user and the bearer token of this sign-in.
struct AuthResponse {
    UserResponse user;
    SecretText token;
};

struct MessageResponse {
    std::string message;
};

void to_json(Json& out, const RegisterRequest& request);
void from_json(const Json& in, RegisterRequest& request);
void to_json(Json& out, const LoginRequest& request);
void from_json(const Json& in, LoginRequest& request);
void to_json(Json& out, const UserUpdateRequest& request);
void from_json(const Json& in, UserUpdateRequest& request);
void to_json(Json& out, const PasswordResetRequest& request);
void from_json(const Json& in, PasswordResetRequest& request);
void to_json(Json& out, const ChangePasswordRequest& request);
void from_json(const Json& in, ChangePasswordRequest& request);
void to_json(Json& out, const UserResponse& user);
void from_json(const Json& in, UserResponse& user);
void to_json(Json& out, const AuthResponse& response);
void from_json(const Json& in, AuthResponse& response);
void to_json(Json& out, const MessageResponse& response);
void from_json(const Json& in, MessageResponse& response);

} // namespace tarvo
