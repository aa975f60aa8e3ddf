#include "TarvoAPI/APIClient.hpp"

#include "Platform/CurlHttpClient.hpp"
#include "Platform/HttpRedirects.hpp"
#include "Platform/Log.hpp"
#include "TarvoAPI/APIResponse.hpp"
#include "TarvoAPI/MimeType.hpp"
#include "TarvoAPI/ServicePath.hpp"
#include "TarvoAPI/UnsafeRequestError.hpp"

#include <algorithm>

namespace tarvo {

namespace {

const Log& logger() {
    static const Log log("api");
    return log;
}

const std::string fileReadFailure = "Failed to read file data";

bool hasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

std::string messageOr(const std::string& body, const char* fallback) {
    if (auto parsed = APIResponse::parseFromData(body))
        return parsed->message;
    return fallback;
}

APIError errorForStatus(int status, const std::string& body) {
    switch (status) {
    case 400:
        return APIError::badRequest(messageOr(body, "An unknown error occurred."));
    case 401:
        return APIError::unauthorized(messageOr(body, "You are not authenticated."));
    case 403:
        return APIError::forbidden(messageOr(body, "You have no permission to access this resource."));
    case 404:
        // Only the service's own answer (JSON, or no body) says that the thing asked for does
        // not exist: a web page saying "not found" comes from something else at that address.
        if (!body.empty() && !Json::accept(body))
            return APIError::clientError(status, "The service's address answered \"not found\" with a page "
                                                 "that is not the Tarvo service's: the address may be "
                                                 "wrong, or something else answers in its place");
        return APIError::notFound(messageOr(body, "Resource not found."));
    default:
        if (status >= 400 && status <= 499)
            return APIError::clientError(status, messageOr(body, "An unknown client error occurred."));
        return APIError::serverError(status);
    }
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

/// The path of a request's URL without its query: what the log may say about the request.
std::string loggablePath(const std::string& url) {
    auto parts = parseHttpUrl(url);
    return parts ? parts->path : std::string("(unparsable URL)");
}

/// Where a decoding failed, without the offending value: the answer stays out of the log.
std::string describeFailure(const DecodingError& error) {
    static constexpr const char* kinds[] = {"type mismatch", "value not found", "key not found",
                                            "data corrupted"};
    std::string where = error.codingPathText();
    return fmt::format("{} at \"{}\"", kinds[static_cast<int>(error.kind())], where);
}

} // namespace

APIClient::APIClient(Url baseURL, std::shared_ptr<const TokenProviding> tokenProvider,
                     std::weak_ptr<APIClientDelegate> delegate, std::shared_ptr<HttpClient> http)
    : baseURL_(std::move(baseURL)), tokenProvider_(std::move(tokenProvider)), delegate_(std::move(delegate)),
      http_(http ? std::move(http) : std::make_shared<CurlHttpClient>()) {}

HttpRequest APIClient::makeRequest(std::string_view path, const QueryItems& query) const {
    const std::string& base = baseURL_.text();
    auto parts = parseHttpUrl(base);
    // The bearer token goes with every request: it must never travel in clear beyond this
    // computer.
    if (!parts || (parts->scheme != "https" && !isLoopbackHost(parts->host)))
        throw UnsafeRequestError::insecureServiceAddress(base);
    // The endpoint path goes behind the base URL's own path; a query or fragment of the base
    // has no meaning for an endpoint.
    std::string_view prefix = std::string_view(base).substr(0, base.find_first_of("?#"));
    while (!prefix.empty() && prefix.back() == '/')
        prefix.remove_suffix(1);
    HttpRequest request;
    request.url = std::string(prefix) + std::string(path) + servicePath::query(query);
    request.timeout = HttpRequest::stallTimeout();
    request.deadline = requestDeadline;
    return request;
}

HttpRequest APIClient::withMethod(HttpRequest request, HttpMethod method) {
    request.method = method;
    return request;
}

HttpRequest APIClient::withJsonBody(HttpRequest request, const Json& body) {
    request.method = HttpMethod::post;
    request.body = HttpBody::bytes(json::dump(body));
    request.headers.set("Content-Type", "application/json");
    return request;
}

HttpRequest APIClient::withFileBody(HttpRequest request, const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    try {
        request.body = HttpBody::file(file);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::unreadableBody)
            throw APIError::badRequest(fileReadFailure);
        throw;
    }
    request.method = HttpMethod::post;
    request.headers.set("Content-Type", mimeTypeForExtension(extension));
    return request;
}

HttpResponse APIClient::send(HttpRequest request, const std::optional<SecretText>& token) {
    if (token) {
        if (hasControlCharacter(token->reveal()))
            throw UnsafeRequestError::malformedToken();
        request.headers.set("Authorization", "Bearer " + token->reveal());
    } else {
        request.headers.remove("Authorization");
    }
    // Redirects are followed by the transport, which keeps them on https and drops the
    // Authorization header once they leave the service's host.
    try {
        return http_->send(request);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::unreadableBody)
            throw APIError::badRequest(fileReadFailure);
        // Something answered, but not in HTTP: no response from the service. The observer is
        // not told, as for every failure before a status.
        if (error.kind() == HttpError::Kind::notHttp)
            throw APIError::noResponse();
        throw;
    }
}

void APIClient::fail(const APIError& error, const std::optional<SecretText>& sentToken) {
    if (auto observer = delegate_.lock())
        observer->requestFailed(*this, error, sentToken);
    throw error;
}

HttpResponse APIClient::requestRaw(HttpRequest request, const SecretText* token, bool signIn) {
    // The token is read once and kept: an observer told of a refusal learns which sign-in was
    // refused, which may no longer be the current one by then.
    const std::optional<SecretText> carried =
        token ? std::optional(*token)
              : (tokenProvider_ && !signIn ? tokenProvider_->getToken() : std::nullopt);
    HttpResponse response = send(std::move(request), carried);
    if (!isSuccess(response.status))
        fail(errorForStatus(response.status, response.body), carried);
    return response;
}

void APIClient::requestDecoding(HttpRequest request, const Decoder& decode, bool signIn) {
    std::string url = request.url;
    HttpResponse response = requestRaw(std::move(request), nullptr, signIn);
    try {
        decode(json::parse(response.body));
        return;
    } catch (const DecodingError& error) {
        logger().error("Decoding failed for {} ({} bytes)", loggablePath(url), response.body.size());
        logger().error("Error: {}", describeFailure(error));
    } catch (const Json::exception& error) {
        logger().error("Decoding failed for {} ({} bytes)", loggablePath(url), response.body.size());
        logger().error("Error: JSON error {}", error.id);
    }
    fail(APIError::decodingError());
}

std::string APIClient::postRequest(HttpRequest request) {
    return requestRaw(withMethod(std::move(request), HttpMethod::post)).body;
}

} // namespace tarvo
