#pragma once

#include "Platform/HttpClient.hpp"
#include "TarvoAPI/APIClientDelegate.hpp"
#include "TarvoAPI/APIError.hpp"
#include "TarvoAPI/ApiKeyRecords.hpp"
#include "TarvoAPI/AppRecords.hpp"
#include "TarvoAPI/DownloadRecords.hpp"
#include "TarvoAPI/LicenseRecords.hpp"
#include "TarvoAPI/ProductRecords.hpp"
#include "TarvoAPI/ReleaseRecords.hpp"
#include "TarvoAPI/TokenProviding.hpp"
#include "TarvoAPI/UnreadableEntries.hpp"
#include "TarvoAPI/UserRecords.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

/// The filters of the licence list; each is sent only when given (texts only when not empty).
struct LicenseListQuery {
    /// A part of the customer's e-mail address.
    std::optional<std::string> email;
    /// The text value of a LicenseStatusFilter.
    std::optional<std::string> status;
    std::optional<Uuid> productID;
    std::optional<std::int64_t> page;
};

/// The one way to the service's REST API. Every operation blocks until the answer is in and
/// returns the decoded record (a list entry by entry: json::PartialList, whose unreadable
/// entries the caller reports, and never takes for absent), or throws:
/// - APIError for a status outside 200-299 (the delegate is told first), for a success answer
///   that does not decode (delegate told), and for a file to upload that cannot be read;
/// - HttpError, unchanged, when no answer arrives;
/// - UnsafeRequestError, before anything is sent, when the service address is not https (or
///   http to this computer) or the token holds control characters.
/// Nothing is retried. Use from one thread; the client keeps no state between requests.
class APIClient {
public:
    /// A JSON request must be answered within this; a package upload has no deadline and ends
    /// only when it stalls (HttpRequest::stallTimeout()).
    static constexpr std::chrono::seconds requestDeadline = HttpRequest::textDeadline;
    /// Once a package is wholly sent, the service may take this long to check it and answer.
    static constexpr std::chrono::seconds uploadAnswerTimeout{600};

    /// `http` defaults to the libcurl client. Cannot fail and sends nothing.
    APIClient(Url baseURL, std::shared_ptr<const TokenProviding> tokenProvider,
              std::weak_ptr<APIClientDelegate> delegate = {}, std::shared_ptr<HttpClient> http = nullptr);

    const Url& baseURL() const { return baseURL_; }
    /// The observer, or null once it no longer exists.
    std::shared_ptr<APIClientDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<APIClientDelegate> delegate) { delegate_ = std::move(delegate); }

    // Apps.
    AppResponse createApp(const CreateAppRequest& request);
    AppResponse updateApp(const UpdateAppRequest& request);
    void deleteApp(const Uuid& id);
    /// Streams the image file as the whole body, typed by its extension.
    AppResponse uploadAppIcon(const std::filesystem::path& file, const Uuid& appID);
    /// The app with all its releases, addressed by its bundle identifier.
    AppResponse fetchApp(const std::string& bundleIdentifier);
    json::PartialList<AppResponse> fetchUsersApps();

    // Releases.
    ReleaseResponse createRelease(const CreateReleaseRequest& request);
    ReleaseResponse updateRelease(const UpdateReleaseRequest& request);
    void deleteRelease(const Uuid& id);
    /// Streams the package file as the whole body, with the long time-out.
    ReleaseResponse uploadBinary(const std::filesystem::path& file, const Uuid& releaseID);

    // The signed-in user's account. Registration and sign-in return the token; keeping it is
    // the caller's business. Both go without the provider's token, whatever it holds.
    AuthResponse registerUser(const RegisterRequest& request);
    AuthResponse login(const LoginRequest& request);
    /// Ends the session of the token the provider gives now.
    void logout();
    /// Ends the session of `token`, whatever the provider gives: a sign-out removes the token
    /// from its store before it tells the service.
    void logout(const SecretText& token);
    /// Asks the service whether `token` still signs a request in: throws like getUser() (an
    /// unauthorized APIError once it has ended), whatever the provider gives.
    void checkToken(const SecretText& token);
    UserResponse updateUser(const UserUpdateRequest& request);
    UserResponse getUser();
    /// Succeeds on any success status; the service's message is not needed.
    void requestPasswordReset(const std::string& email);
    /// Succeeds on any success status; the service's message is not needed.
    void changePassword(const SecretText& currentPassword, const SecretText& newPassword);

    DownloadsResponse fetchDownloads(const Uuid& appID);

    // API keys.
    json::PartialList<ApiKeyResponse> fetchAPIKeys();
    CreatedApiKeyResponse createAPIKey(const CreateApiKeyRequest& request);
    void deleteAPIKey(const Uuid& id);

    // Licensing products.
    json::PartialList<ProductResponse> fetchProducts(const Uuid& appID);
    ProductResponse createProduct(const CreateProductRequest& request, const Uuid& appID);
    ProductResponse updateProduct(const UpdateProductRequest& request, const Uuid& appID,
                                  const Uuid& productID);
    void deleteProduct(const Uuid& appID, const Uuid& productID);
    StripeValidationResponse validateStripe(const Uuid& appID, const Uuid& productID,
                                            const std::optional<std::string>& stripeProductId,
                                            const std::optional<std::string>& stripePriceId);

    // Licences and activated devices.
    json::PartialList<LicenseResponse> fetchLicenses(const Uuid& appID, const LicenseListQuery& query = {});
    LicenseResponse fetchLicense(const Uuid& appID, const Uuid& licenseID);
    LicenseResponse issueLicense(const IssueLicenseRequest& request, const Uuid& appID,
                                 const Uuid& productID);
    void revokeLicense(const Uuid& appID, const Uuid& productID, const Uuid& licenseID);
    void revokeActivation(const Uuid& appID, const Uuid& productID, const Uuid& licenseID,
                          const Uuid& activationID);

private:
    using QueryItems = std::vector<std::pair<std::string, std::string>>;
    using Decoder = std::function<void(const Json&)>;

    /// A GET of `path` (which begins with "/v1/") below the base URL, with the query items in
    /// their order. Throws UnsafeRequestError for an address that would expose the token.
    HttpRequest makeRequest(std::string_view path, const QueryItems& query = {}) const;
    static HttpRequest withMethod(HttpRequest request, HttpMethod method);

    /// The plain forms: adds the token, sends, maps the status. The decoding one runs `decode`
    /// on the parsed answer.
    /// `token`, when given, goes instead of the provider's. A sign-in (`signIn`) carries none:
    /// it replaces the stored token, so a stored one that cannot be read or sent never blocks it.
    HttpResponse requestRaw(HttpRequest request, const SecretText* token = nullptr, bool signIn = false);
    void requestDecoding(HttpRequest request, const Decoder& decode, bool signIn = false);
    /// POST with a JSON body, or with a file streamed as the body.
    static HttpRequest withJsonBody(HttpRequest request, const Json& body);
    static HttpRequest withFileBody(HttpRequest request, const std::filesystem::path& file);

    HttpResponse send(HttpRequest request, const std::optional<SecretText>& token);
    [[noreturn]] void fail(const APIError& error, const std::optional<SecretText>& sentToken = std::nullopt);

    template <class T> T request(HttpRequest request, bool signIn = false) {
        // Not every record has a default value (a required URL has none).
        std::optional<T> out;
        requestDecoding(
            std::move(request), [&](const Json& body) { out = json::decode<T>(body, dateCoding); }, signIn);
        return std::move(*out);
    }
    template <class T, class Body> T postRequest(HttpRequest request, const Body& body, bool signIn = false) {
        return this->request<T>(withJsonBody(std::move(request), json::encode(body, dateCoding)), signIn);
    }
    template <class T> T postFile(HttpRequest request, const std::filesystem::path& file) {
        return this->request<T>(withFileBody(std::move(request), file));
    }
    /// POST without a body; returns the answer's bytes.
    std::string postRequest(HttpRequest request);

    static constexpr json::DateCoding dateCoding = json::DateCoding::iso8601;

    Url baseURL_;
    std::shared_ptr<const TokenProviding> tokenProvider_;
    std::weak_ptr<APIClientDelegate> delegate_;
    std::shared_ptr<HttpClient> http_;
};

} // namespace tarvo
