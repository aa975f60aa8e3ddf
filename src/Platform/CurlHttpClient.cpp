#include "Platform/CurlHttpClient.hpp"

#include "Platform/HttpRedirects.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "Platform/Log.hpp"
#include "Platform/Wording.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvo {

namespace {

using Clock = std::chrono::steady_clock;

/// The low-speed window of a stall limit, in whole seconds.
long lowSpeedSeconds(std::chrono::milliseconds timeout) {
    return static_cast<long>(std::max<std::int64_t>(1, (timeout.count() + 999) / 1000));
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

/// What the callbacks of one exchange (one hop of a redirect chain) share.
struct Exchange {
    const HttpBody* body = nullptr;
    std::uint64_t offset = 0;
    std::optional<std::string> bodyError;

    std::vector<HttpHeaders::Field> headers;
    std::string received;
    std::uint64_t maxReceived = 0;
    bool tooLarge = false;
    /// The blank line after the answer's header fields was read.
    bool headersEnded = false;
    /// Bytes of header lines received in this exchange, interim answers included.
    std::uint64_t headerBytes = 0;
    bool headersTooLarge = false;

    std::chrono::milliseconds timeout{};
    std::optional<std::chrono::milliseconds> answerTimeout;
    std::optional<std::chrono::milliseconds> deadline;
    Clock::time_point lastProgress = Clock::now();
    curl_off_t lastSent = 0;
    curl_off_t lastReceived = 0;
    bool answerStarted = false;
    bool stalled = false;
    bool awaitedAnswer = false;
    bool tooSlow = false;

    /// Byte counts (sent plus received) seen over the last stall limit, oldest first, for the
    /// low-speed rule; cleared when the transfer enters another phase.
    std::deque<std::pair<Clock::time_point, curl_off_t>> samples;
    bool wasAwaiting = false;
    bool interrupted = false;

    void progressed() { lastProgress = Clock::now(); }

    /// The whole body is out and no answer has begun: the server is working on the request.
    bool awaitingAnswer(curl_off_t sent) const {
        return answerTimeout && !answerStarted && body && static_cast<std::uint64_t>(sent) >= body->size();
    }
};

size_t readBody(char* buffer, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    std::size_t wanted = size * count;
    std::uint64_t remaining = exchange.body->size() - exchange.offset;
    wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, remaining));
    if (wanted == 0)
        return 0;
    std::size_t got = 0;
    if (const auto* data = exchange.body->data()) {
        std::memcpy(buffer, data->data() + exchange.offset, wanted);
        got = wanted;
    } else {
        const HttpFileBody& file = *exchange.body->fileBody();
        try {
            got = file.read(exchange.offset, buffer, wanted);
        } catch (const HttpError& error) {
            exchange.bodyError = error.what();
            return CURL_READFUNC_ABORT;
        }
        if (got == 0) {
            // The length was promised in Content-Length; a short body would be cut off silently.
            exchange.bodyError =
                fmt::format("The file {} became shorter while it was being sent.", file.path().string());
            return CURL_READFUNC_ABORT;
        }
    }
    exchange.offset += got;
    exchange.progressed();
    return got;
}

int seekBody(void* context, curl_off_t offset, int origin) {
    auto& exchange = *static_cast<Exchange*>(context);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > exchange.body->size())
        return CURL_SEEKFUNC_CANTSEEK;
    exchange.offset = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

size_t writeBody(char* data, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    if (size * count > exchange.maxReceived - exchange.received.size()) {
        exchange.tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    exchange.received.append(data, size * count);
    exchange.progressed();
    return size * count;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

/// The most header bytes an answer may bring: a real one holds a few kilobytes, and fields by
/// the hundred thousand would otherwise cost memory and be told in the transport's own words.
constexpr std::uint64_t maxHeaderBytes = 256 * 1024;

size_t receiveHeader(char* data, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    std::string_view line(data, size * count);
    exchange.progressed();
    exchange.answerStarted = true;
    exchange.headerBytes += line.size();
    if (exchange.headerBytes > maxHeaderBytes) {
        exchange.headersTooLarge = true;
        return 0; // ends the transfer with a write error
    }
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim answer (100 Continue) came before this one.
        exchange.headers.clear();
        exchange.headersEnded = false;
        return line.size();
    }
    if (trim(line).empty()) {
        exchange.headersEnded = true;
        return line.size();
    }
    if ((line.front() == ' ' || line.front() == '\t') && !exchange.headers.empty()) {
        // An obsolete folded continuation belongs to the field before it.
        std::string& value = exchange.headers.back().second;
        value.push_back(' ');
        value.append(trim(line));
        return line.size();
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
        exchange.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return line.size();
}

int checkProgress(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto& exchange = *static_cast<Exchange*>(context);
    // Called at least once a second, also while nothing moves: a signal's request to end is
    // seen within that.
    if (interruptCleanup::interruptionPending()) {
        exchange.interrupted = true;
        return 1;
    }
    if (sent != exchange.lastSent || received != exchange.lastReceived) {
        exchange.lastSent = sent;
        exchange.lastReceived = received;
        exchange.progressed();
    }
    const auto now = Clock::now();
    const bool awaiting = exchange.awaitingAnswer(sent);
    if (awaiting != exchange.wasAwaiting) {
        // Sending and receiving are each measured on their own, never across the wait between.
        exchange.wasAwaiting = awaiting;
        exchange.samples.clear();
    }
    if (now - exchange.lastProgress > (awaiting ? *exchange.answerTimeout : exchange.timeout)) {
        exchange.stalled = true;
        exchange.awaitedAnswer = awaiting;
        return 1;
    }
    if (awaiting)
        return 0;
    // A trickle keeps the no-progress check quiet; under a byte a second for the whole stall
    // limit fails all the same.
    const curl_off_t moved = sent + received;
    auto& samples = exchange.samples;
    if (samples.empty() || now - samples.back().first >= std::chrono::milliseconds(100))
        samples.emplace_back(now, moved);
    while (samples.size() > 1 && now - samples[1].first >= exchange.timeout)
        samples.pop_front();
    if (now - samples.front().first >= exchange.timeout &&
        moved - samples.front().second < lowSpeedSeconds(exchange.timeout)) {
        exchange.tooSlow = true;
        return 1;
    }
    return 0;
}

bool isTokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

HeaderList buildHeaderList(const HttpHeaders& headers) {
    HeaderList list;
    auto append = [&](const std::string& line) {
        curl_slist* extended = curl_slist_append(list.get(), line.c_str());
        if (!extended)
            throw std::bad_alloc();
        list.release();
        list.reset(extended);
    };
    for (const auto& [name, value] : headers.fields()) {
        // The body decides its own length and framing.
        if (equalsIgnoringCase(name, "Content-Length") || equalsIgnoringCase(name, "Transfer-Encoding") ||
            equalsIgnoringCase(name, "Expect"))
            continue;
        if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenCharacter))
            throw HttpError(HttpError::Kind::invalidRequest,
                            fmt::format("The header name \"{}\" is not valid.", name));
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw HttpError(HttpError::Kind::invalidRequest,
                            fmt::format("The value of the header {} holds a line break.", name));
        // "Name:" would remove a header; "Name;" is curl's way to send an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    // Waiting for "100 Continue" costs a round trip and some servers never send it.
    append("Expect:");
    // libcurl would add "Accept: */*" of its own; only an Accept the caller chose goes out.
    if (!headers.get("Accept"))
        append("Accept:");
    return list;
}

std::string describe(const HttpUrlParts& url) { return url.host + url.path; }

HttpError transportError(CURLcode code, const Exchange& exchange, const HttpUrlParts& url,
                         const char* errorBuffer, std::chrono::milliseconds timeout) {
    using Kind = HttpError::Kind;
    std::string detail = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    if (exchange.bodyError)
        return HttpError(Kind::unreadableBody, *exchange.bodyError);
    if (exchange.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return HttpError(Kind::responseTooLarge,
                         fmt::format("The answer from {} is larger than the {} bytes this request accepts.",
                                     url.host, exchange.maxReceived));
    // The transport refuses a header field (or all of them together) past its own limit with
    // "Out of memory" or in words of its own, which would send the user looking at this computer.
    // Before any answer came, what it could not hold was the request itself.
    if (code == CURLE_OUT_OF_MEMORY && !exchange.answerStarted)
        return HttpError(Kind::invalidRequest,
                         fmt::format("The request to {} is too large to send: its address or headers are "
                                     "longer than the transport accepts.",
                                     url.host));
    if (exchange.headersTooLarge ||
        (!exchange.headersEnded &&
         (code == CURLE_OUT_OF_MEMORY ||
          std::string_view(detail).find("Too large response headers") != std::string_view::npos)))
        return HttpError(Kind::responseTooLarge,
                         fmt::format("The answer from {} has headers too large to read.", url.host));
    if (exchange.interrupted)
        return HttpError(
            Kind::interrupted,
            fmt::format("The request to {} was stopped: the program was interrupted.", url.host));
    if (exchange.stalled && exchange.awaitedAnswer)
        return HttpError(
            Kind::timeout,
            fmt::format(
                "The request to {} timed out: no answer came within {} after the whole "
                "request was sent.",
                url.host,
                wording::counted(static_cast<double>(exchange.answerTimeout->count()) / 1000.0, "second")));
    if (exchange.tooSlow)
        return HttpError(
            Kind::timeout,
            fmt::format("The request to {} timed out: less than a byte a second was sent or "
                        "received for {}.",
                        url.host, wording::counted(static_cast<double>(lowSpeedSeconds(timeout)), "second")));
    if (exchange.stalled)
        return HttpError(
            Kind::timeout,
            fmt::format("The request to {} timed out: nothing was sent or received for {}.", url.host,
                        wording::counted(static_cast<double>(timeout.count()) / 1000.0, "second")));
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        if (exchange.deadline &&
            std::string_view(detail).find("Operation timed out") != std::string_view::npos)
            return HttpError(
                Kind::timeout,
                fmt::format(
                    "The request to {} timed out: it did not finish within {}.", url.host,
                    wording::counted(static_cast<double>(exchange.deadline->count()) / 1000.0, "second")));
        return HttpError(Kind::timeout, fmt::format("The request to {} timed out: {}", url.host, detail));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return HttpError(Kind::connection, fmt::format("The connection to {} failed: {}", url.host, detail));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return HttpError(Kind::tls, fmt::format("The secure connection to {} failed: {}", url.host, detail));
    case CURLE_WEIRD_SERVER_REPLY:
    // The URL's scheme was checked before sending and every redirect is checked before it is
    // followed, so an unsupported protocol here is an answer without an HTTP status line.
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpError(Kind::notHttp,
                         fmt::format("The answer from {} is not an HTTP answer: {}", url.host, detail));
    case CURLE_URL_MALFORMAT:
        return HttpError(Kind::invalidRequest, fmt::format("The request could not be sent: {}", detail));
    default:
        return HttpError(Kind::other, fmt::format("The request to {} failed: {}", url.host, detail));
    }
}

/// How a redirect's target that is no web address is named in a text: by its scheme alone
/// ("a file: address"), as the rest of it is the server's and may be anything.
std::string schemeOf(const std::string& target) {
    const auto colon = target.find(':');
    const std::string scheme = colon == std::string::npos ? std::string() : target.substr(0, colon);
    const bool plain =
        !scheme.empty() && scheme.size() <= 32 && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
        std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        });
    return plain ? "a " + scheme + ": address" : std::string("an address that cannot be read");
}

bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

template <typename Value> void setOption(CURL* handle, CURLoption option, Value value) {
    if (CURLcode code = curl_easy_setopt(handle, option, value); code != CURLE_OK)
        throw HttpError(HttpError::Kind::other,
                        fmt::format("The HTTP transport could not be set up: {}", curl_easy_strerror(code)));
}

/// Whether the request must bypass any proxy the environment names: a proxy would read plain
/// http in clear, so an http request that carries a credential (an Authorization header, a
/// signed query) never goes through one, and neither does a request to this machine itself.
bool bypassesProxy(const HttpRequest& request) {
    const auto url = parseHttpUrl(request.url);
    if (!url || isLoopbackHost(url->host))
        return true;
    const auto query = request.url.find('?');
    const bool signedQuery =
        query != std::string::npos && (request.url.find("X-Amz-Signature=", query) != std::string::npos ||
                                       request.url.find("X-Amz-Credential=", query) != std::string::npos);
    return url->scheme == "http" && (request.headers.get("Authorization").has_value() || signedQuery);
}

void configure(CURL* handle, const HttpRequest& request, Exchange& exchange, curl_slist* headers,
               char* errorBuffer) {
    setOption(handle, CURLOPT_URL, request.url.c_str());
    // An empty proxy turns off the one the environment names (http_proxy and the like).
    if (bypassesProxy(request))
        setOption(handle, CURLOPT_PROXY, "");
    setOption(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(handle, CURLOPT_NOSIGNAL, 1L);
    setOption(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Signed requests (object storage) sign the path exactly as given.
    setOption(handle, CURLOPT_PATH_AS_IS, 1L);
    setOption(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.caFile)
        setOption(handle, CURLOPT_CAINFO, request.caFile->c_str());
    auto connectTimeout = std::min(request.connectTimeout, request.timeout).count();
    setOption(handle, CURLOPT_CONNECTTIMEOUT_MS,
              static_cast<long>(std::max<std::int64_t>(1, connectTimeout)));
    if (request.deadline)
        setOption(handle, CURLOPT_TIMEOUT_MS,
                  static_cast<long>(std::max<std::int64_t>(1, request.deadline->count())));
    setOption(handle, CURLOPT_NOPROGRESS, 0L);
    setOption(handle, CURLOPT_XFERINFOFUNCTION, checkProgress);
    setOption(handle, CURLOPT_XFERINFODATA, &exchange);
    setOption(handle, CURLOPT_HEADERFUNCTION, receiveHeader);
    setOption(handle, CURLOPT_HEADERDATA, &exchange);
    setOption(handle, CURLOPT_WRITEFUNCTION, writeBody);
    setOption(handle, CURLOPT_WRITEDATA, &exchange);
    // An announced length over the limit fails before any of the body is read (a HEAD
    // answer announces the length of a body it does not send).
    if (request.method != HttpMethod::head)
        setOption(handle, CURLOPT_MAXFILESIZE_LARGE,
                  static_cast<curl_off_t>(std::min<std::uint64_t>(request.maxResponseBytes,
                                                                  std::numeric_limits<curl_off_t>::max())));
    setOption(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    setOption(handle, CURLOPT_HTTPHEADER, headers);

    bool sendsBody =
        !request.body.isEmpty() || request.method == HttpMethod::post || request.method == HttpMethod::put;
    if (request.method == HttpMethod::head) {
        setOption(handle, CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
        // An upload with a known size: Content-Length is the body's size, no Content-Type is
        // invented, and the bytes are read as they go out.
        setOption(handle, CURLOPT_UPLOAD, 1L);
        setOption(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // Pieces larger than the 64 KiB default take far fewer system calls per gigabyte.
        setOption(handle, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
        setOption(handle, CURLOPT_READFUNCTION, readBody);
        setOption(handle, CURLOPT_READDATA, &exchange);
        setOption(handle, CURLOPT_SEEKFUNCTION, seekBody);
        setOption(handle, CURLOPT_SEEKDATA, &exchange);
    }
    if (request.method != HttpMethod::get && request.method != HttpMethod::head)
        setOption(handle, CURLOPT_CUSTOMREQUEST, std::string(toString(request.method)).c_str());
}

/// A 303, and a 301 or 302 after a POST, turn the request into a GET without a body.
bool becomesGet(const HttpRequest& request, long status) {
    return request.method != HttpMethod::head &&
           (status == 303 || ((status == 301 || status == 302) && request.method == HttpMethod::post));
}

/// Whether the request that follows a redirect with `status` still sends a body.
bool carriesBodyAfter(const HttpRequest& request, long status) {
    bool sendsBody =
        !request.body.isEmpty() || request.method == HttpMethod::post || request.method == HttpMethod::put;
    return sendsBody && !becomesGet(request, status);
}

std::string originText(const HttpUrlParts& url) {
    const int defaultPort = url.scheme == "https" ? 443 : 80;
    auto host = url.host;
    if (url.port != defaultPort)
        host += ":" + std::to_string(url.port);
    return url.scheme + "://" + host;
}

/// Turns `request` into the one that follows a redirect from `from` to `to`.
void followRedirect(HttpRequest& request, long status, std::string target, const HttpUrlParts& from,
                    const HttpUrlParts& to) {
    // Credentials go only where they were meant to go: once the chain leaves the origin they
    // are gone for good.
    if (!isSameOrigin(from, to))
        request.headers.remove("Authorization");
    if (becomesGet(request, status)) {
        request.method = HttpMethod::get;
        request.body = {};
        request.headers.remove("Content-Type");
    }
    request.url = std::move(target);
}

} // namespace

CurlHttpClient::CurlHttpClient() {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse CurlHttpClient::send(const HttpRequest& original) {
    static const Log log("http");
    auto url = parseHttpUrl(original.url);
    if (!url)
        throw HttpError(HttpError::Kind::invalidRequest,
                        "The request could not be sent: the URL is not an http or https URL.");
    if (!original.body.isEmpty() &&
        (original.method == HttpMethod::get || original.method == HttpMethod::head))
        throw HttpError(HttpError::Kind::invalidRequest,
                        fmt::format("A {} request cannot carry a body.", toString(original.method)));
    Easy easy(curl_easy_init());
    if (!easy)
        throw HttpError(HttpError::Kind::other, "The HTTP transport could not be set up.");
    CURL* handle = easy.get();

    HttpRequest request = original;
    for (int redirects = 0;; ++redirects) {
        curl_easy_reset(handle);
        Exchange exchange;
        exchange.body = &request.body;
        exchange.timeout = request.timeout;
        exchange.answerTimeout = request.answerTimeout;
        exchange.deadline = request.deadline;
        exchange.maxReceived = request.maxResponseBytes;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        HeaderList headerList = buildHeaderList(request.headers);
        configure(handle, request, exchange, headerList.get(), errorBuffer);

        CURLcode code = curl_easy_perform(handle);
        curl_off_t sent = 0, received = 0;
        curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &sent);
        curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &received);
        if (code != CURLE_OK) {
            HttpError error = transportError(code, exchange, *url, errorBuffer, request.timeout);
            log.error("{} {} failed after {} bytes sent, {} received: {}", toString(request.method),
                      describe(*url), sent, received, error.what());
            throw error;
        }
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        log.info("{} {} -> {} ({} bytes sent, {} received)", toString(request.method), describe(*url), status,
                 sent, received);

        char* location = nullptr;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
        if (!isRedirectStatus(status) || !location) {
            HttpResponse response{static_cast<int>(status), {}, std::move(exchange.received), request.url};
            for (auto& [name, value] : exchange.headers)
                response.headers.add(std::move(name), std::move(value));
            return response;
        }

        std::string target = location;
        auto next = parseHttpUrl(target);
        std::optional<HttpError> refusal;
        if (redirects == maxRedirects)
            refusal = HttpError(HttpError::Kind::tooManyRedirects,
                                fmt::format("The request to {} was redirected more than {} times.",
                                            parseHttpUrl(original.url)->host, maxRedirects));
        else if (!next)
            refusal = HttpError(HttpError::Kind::insecureRedirect,
                                fmt::format("The request to {} was redirected to {}, which is not a web "
                                            "(https) address; it is not followed.",
                                            url->host, schemeOf(target)));
        else if (!isRedirectAllowed(*url, *next))
            refusal = HttpError(
                HttpError::Kind::insecureRedirect,
                fmt::format("The request to {} was redirected to {}, which is not a secure (https) address.",
                            url->host, next->scheme + "://" + next->host));
        else if (carriesBodyAfter(request, status) && !isSameOrigin(*url, *next))
            // A body holds what was meant for this server alone (a password, a signed upload,
            // a package): it never goes to another one, whatever the redirect asks.
            refusal =
                HttpError(HttpError::Kind::insecureRedirect,
                          fmt::format("The request to {} was redirected to another server ({}); what it "
                                      "sends is not sent there.",
                                      url->host, originText(*next)));
        if (refusal) {
            log.error("{} {}: {}", toString(request.method), describe(*url), refusal->what());
            throw *refusal;
        }
        followRedirect(request, status, std::move(target), *url, *next);
        url = std::move(next);
    }
}

} // namespace tarvo
