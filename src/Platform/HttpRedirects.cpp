/*
 * Splits URLs with libcurl's parser and decides from the parts whether a redirect may be followed
 * and whether two addresses share an origin. The checks take parts from parseHttpUrl(), which
 * yields nothing unless scheme, host and port are all known.
 */
#include "Platform/HttpRedirects.hpp"

#include "Platform/HttpHeaders.hpp"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <memory>

namespace tarvo {

namespace {
struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// The text belongs to libcurl, so it is copied and then released with curl_free.
std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(handle, which, &text, flags) != CURLUE_OK)
        return std::nullopt;
    std::string result(text);
    curl_free(text);
    return result;
}
} // namespace

std::optional<HttpUrlParts> parseHttpUrl(const std::string& url) {
    std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = part(handle.get(), CURLUPART_PATH);
    if (!scheme || !host || !port || host->empty() || (*scheme != "http" && *scheme != "https"))
        return std::nullopt;
    return HttpUrlParts{*scheme, *host, std::stoi(*port), path.value_or("/")};
}

bool isLoopbackHost(std::string_view host) {
    if (equalsIgnoringCase(host, "localhost"))
        return true;
    if (host == "[::1]" || host == "::1")
        return true;
    in_addr address{};
    std::string text(host);
    return inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

bool isRedirectAllowed(const HttpUrlParts& from, const HttpUrlParts& to) {
    if (to.scheme == "https")
        return true;
    return to.scheme == "http" && from.scheme == "http" && isLoopbackHost(from.host) &&
           isLoopbackHost(to.host);
}

bool isSameOrigin(const HttpUrlParts& a, const HttpUrlParts& b) {
    return a.scheme == b.scheme && equalsIgnoringCase(a.host, b.host) && a.port == b.port;
}

} // namespace tarvo
