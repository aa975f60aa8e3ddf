/*
 * Builds the requests and canned answers that the HTTP client tests share.
 */
#pragma once

#include "Platform/HttpRequest.hpp"
#include "support/LoopbackHttpServer.hpp"

#include <chrono>
#include <string>

namespace tarvo::test {

// Other fields keep their defaults, so there is no body until the caller sets one.
inline HttpRequest makeRequest(HttpMethod method, std::string url) {
    HttpRequest request;
    request.method = method;
    request.url = std::move(url);
    return request;
}

/// A canned answer without spelling out every field.
inline CannedResponse reply(int status, std::string body = {}, std::string contentType = "text/plain") {
    CannedResponse response;
    response.status = status;
    response.body = std::move(body);
    response.contentType = std::move(contentType);
    return response;
}

// The location goes out as given, whether a full URL or a bare path, and "moved" never appears as
// the final body of a redirect that was followed.
inline CannedResponse redirectTo(int status, const std::string& location) {
    CannedResponse response = reply(status, "moved");
    response.headers.emplace("Location", location);
    return response;
}

} // namespace tarvo::test
