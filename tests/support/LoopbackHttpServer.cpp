/*
 * Runs an httplib server on a thread of its own and sends every routed request through a single
 * lambda, which records it, picks an answer and shapes how that answer is sent. The recorded
 * requests, the canned answers and the handler are shared between the test's thread and the
 * server's threads, and mutex_ guards all three. A constructor returns once the server is running,
 * so a test may connect at once and add answers at any time.
 */
#include "support/LoopbackHttpServer.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tarvo::test {

std::optional<std::string> RecordedRequest::header(const std::string& lowerCaseName) const {
    auto found = headers.find(lowerCaseName);
    if (found == headers.end())
        return std::nullopt;
    return found->second;
}

LoopbackHttpServer::LoopbackHttpServer() : server_(std::make_unique<httplib::Server>()) { start(); }

LoopbackHttpServer::LoopbackHttpServer(const Tls& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.privateKey.c_str())),
      tls_(true) {
    if (!server_->is_valid())
        throw std::runtime_error("the TLS server could not load its certificate");
    start();
}

// Stopping makes listen_after_bind return, which ends the thread. The join must come before the
// members go, since the request lambda uses them through `this`.
LoopbackHttpServer::~LoopbackHttpServer() {
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

void LoopbackHttpServer::start() {
    // One handler for every method and path; it runs after the body has been read.
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded;
        recorded.method = req.method;
        recorded.target = req.target;
        recorded.path = req.path;
        recorded.body = req.body;
        for (const auto& [name, value] : req.headers) {
            std::string lower = name;
            // The cast to unsigned char matters: tolower is undefined for negative values, which a
            // plain char above 127 can be.
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // A header sent twice keeps both values in the multimap, though header() hands back
            // just one.
            recorded.headers.emplace(lower, value);
        }

        std::optional<CannedResponse> response;
        Handler handler;
        {
            // The lock covers the recording and the choice, not the handler's call: the handler is
            // copied out, so it may itself call requests() or answer() without a deadlock.
            // Recording comes before any answer, so a client that has its response finds its
            // request in requests().
            std::lock_guard lock(mutex_);
            requests_.push_back(recorded);
            auto found = canned_.find({req.method, req.path});
            if (found != canned_.end())
                response = found->second;
            else
                handler = handler_;
        }
        if (!response && handler)
            response = handler(recorded);
        // Reached when there is no handler, and also when the handler returned nothing.
        if (!response)
            response = CannedResponse{404, "no canned answer", "text/plain", {}, {}, {}};

        // The request is already recorded here, so a test can see it while the client is still
        // waiting.
        if (response->delay.count() > 0)
            std::this_thread::sleep_for(response->delay);
        res.status = response->status;
        for (const auto& [name, value] : response->headers)
            res.set_header(name, value);
        // The announced length is 64 more than the body, so a body of 10 bytes promises 74 and
        // even an empty one promises something. The provider then fails on its first call. `cut`
        // wins over `trickle` when both are set.
        if (response->cut)
            res.set_content_provider(response->body.size() + 64, response->contentType,
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
        else if (response->trickle.count() > 0)
            res.set_content_provider(response->body.size(), response->contentType,
                                     [body = response->body, pause = response->trickle](
                                         size_t offset, size_t, httplib::DataSink& sink) {
                                         // httplib calls the provider again with the next offset
                                         // until the whole length is written, so 20 bytes with a
                                         // pause of 50 ms take at least a second.
                                         std::this_thread::sleep_for(pause);
                                         return sink.is_writable() && sink.write(body.data() + offset, 1);
                                     });
        else if (!response->body.empty() || !response->contentType.empty())
            res.set_content(response->body, response->contentType.c_str());
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    server_->Put(".*", handle);
    server_->Patch(".*", handle);
    server_->Delete(".*", handle);
    server_->Options(".*", handle);

    // Binding happens on the caller's thread, so port_ is settled before the server thread starts
    // and baseUrl() never races with it.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("the loopback server found no free port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() acts on a running server; without this wait, an object destroyed right away could
    // miss its stop and hang in the join.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackHttpServer::answer(const std::string& method, const std::string& path, CannedResponse response) {
    std::lock_guard lock(mutex_);
    // A later answer for the same method and path replaces the earlier one. An answer is not used
    // up: it serves every matching request.
    canned_[{method, path}] = std::move(response);
}

void LoopbackHttpServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string LoopbackHttpServer::baseUrl() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

} // namespace tarvo::test
