#pragma once

#include "Platform/HttpHeaders.hpp"

#include <string>

namespace tarvo {

/// The final answer to a request, after any redirects that were followed.
struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
    /// The URL that gave this answer (the request's own URL unless redirected).
    std::string url;
};

} // namespace tarvo
