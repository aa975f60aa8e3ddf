#pragma once

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::test {

/// A request as the server received it. `target` is the request line's text (path and query,
/// still percent-encoded); `path` is decoded. Header names are lower-case.
struct RecordedRequest {
    std::string method;
    std::string target;
    std::string path;
    std::multimap<std::string, std::string> headers;
    std::string body;

    std::optional<std::string> header(const std::string& lowerCaseName) const;
};

struct CannedResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::multimap<std::string, std::string> headers;
    std::chrono::milliseconds delay{0};
    /// When set, the body goes out one byte at a time, each after this pause: a server that
    /// trickles.
    std::chrono::milliseconds trickle{0};
    /// When set, the connection is closed after the status line and headers, before the body
    /// they announce: an answer cut off on its way.
    bool cut = false;
};

/// An HTTP (or HTTPS) server on 127.0.0.1 and a free port, serving from its own thread. It
/// records every request and answers canned responses by method and path; anything else gets
/// the handler's answer, or 404.
class LoopbackHttpServer {
public:
    struct Tls {
        std::filesystem::path certificate;
        std::filesystem::path privateKey;
    };
    using Handler = std::function<std::optional<CannedResponse>(const RecordedRequest&)>;

    LoopbackHttpServer();
    explicit LoopbackHttpServer(const Tls& tls);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    /// Answers `method` on the decoded `path` (no query) with `response`.
    void answer(const std::string& method, const std::string& path, CannedResponse response);
    /// Consulted for requests without a canned answer.
    void setHandler(Handler handler);

    std::vector<RecordedRequest> requests() const;
    int port() const { return port_; }
    /// "http://127.0.0.1:<port>" (or https).
    std::string baseUrl() const;

private:
    void start();

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::map<std::pair<std::string, std::string>, CannedResponse> canned_;
    Handler handler_;
};

} // namespace tarvo::test
