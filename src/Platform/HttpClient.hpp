#pragma once

#include "Platform/HttpError.hpp"
#include "Platform/HttpRequest.hpp"
#include "Platform/HttpResponse.hpp"

namespace tarvo {

/// Sends HTTP requests. The service client and the object-storage client talk through this
/// interface, so tests can hand them a fake.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    /// Sends `request` and returns the final answer, whatever its status code. Redirects are
    /// followed only to https (or between loopback http addresses), at most a few times, and
    /// the Authorization header is dropped once a redirect leaves the original host.
    /// Throws HttpError when no answer arrives.
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

} // namespace tarvo
