#pragma once

#include "Platform/HttpClient.hpp"

namespace tarvo {

/// The HttpClient of the programs, over libcurl: HTTP/2 where the server offers it, HTTP/1.1
/// otherwise; certificate verification always on. Safe to use from several threads at once;
/// each send() runs on the calling thread.
class CurlHttpClient : public HttpClient {
public:
    /// The most redirects one send() follows.
    static constexpr int maxRedirects = 5;

    CurlHttpClient();

    HttpResponse send(const HttpRequest& request) override;
};

} // namespace tarvo
