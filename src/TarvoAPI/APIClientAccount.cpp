/*
 * Maps the account and API key operations to REST paths, each in a single blocking request. Calls
 * whose answer matters go through request or postRequest, which decode the body; the others need
 * just a success status and ignore the body. Errors reach the caller as exceptions.
 */
#include "TarvoAPI/APIClient.hpp"

namespace tarvo {

AuthResponse APIClient::registerUser(const RegisterRequest& request) {
    // The final true marks a sign-in, so the provider is not asked for a token and a refusal
    // reaches the delegate without one.
    return postRequest<AuthResponse>(makeRequest("/v1/users/register"), request, true);
}

AuthResponse APIClient::login(const LoginRequest& request) {
    return postRequest<AuthResponse>(makeRequest("/v1/users/login"), request, true);
}

void APIClient::logout() { postRequest(makeRequest("/v1/users/logout")); }

void APIClient::logout(const SecretText& token) {
    // The given token takes precedence, so the provider is not consulted.
    requestRaw(withMethod(makeRequest("/v1/users/logout"), HttpMethod::post), &token);
}

UserResponse APIClient::updateUser(const UserUpdateRequest& request) {
    // Same path as getUser(), told apart by the method: POST changes the account, GET reads it.
    return postRequest<UserResponse>(makeRequest("/v1/users"), request);
}

// The body is not decoded, so an unexpected answer with a success status still counts as a valid
// token.
void APIClient::checkToken(const SecretText& token) { requestRaw(makeRequest("/v1/users"), &token); }

UserResponse APIClient::getUser() { return request<UserResponse>(makeRequest("/v1/users")); }

// The service has acted once it answers with a success status; its message is not shown, so
// an empty or different body must not turn the done deed into a failure.
void APIClient::requestPasswordReset(const std::string& email) {
    requestRaw(withJsonBody(makeRequest("/v1/users/password/reset/request"),
                            json::encode(PasswordResetRequest{email}, dateCoding)));
}

void APIClient::changePassword(const SecretText& currentPassword, const SecretText& newPassword) {
    requestRaw(withJsonBody(makeRequest("/v1/users/password/change"),
                            json::encode(ChangePasswordRequest{currentPassword, newPassword}, dateCoding)));
}

json::PartialList<ApiKeyResponse> APIClient::fetchAPIKeys() {
    return request<json::PartialList<ApiKeyResponse>>(makeRequest("/v1/api-keys"));
}

CreatedApiKeyResponse APIClient::createAPIKey(const CreateApiKeyRequest& request) {
    return postRequest<CreatedApiKeyResponse>(makeRequest("/v1/api-keys"), request);
}

void APIClient::deleteAPIKey(const Uuid& id) {
    // An empty answer is fine, since only the status is checked.
    requestRaw(withMethod(makeRequest("/v1/api-keys/" + id.toString()), HttpMethod::delete_));
}

} // namespace tarvo
