#pragma once

#include "support/LoopbackHttpServer.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <string>
#include <vector>

namespace tarvo::test {

/// An HTTP server on 127.0.0.1 and a free port in front of another one: each request goes on to
/// it as it came (its Host header too, so that signed requests stay valid) and its answer comes
/// back. A request can be held back before it goes on: a slow link for that request only. Faults
/// stand for a link or a server that fails on the way: an error status, a cut connection or a
/// held answer, before the request reaches the server or after it did.
class ForwardingProxy {
public:
    /// How long a request waits before it goes on; none by default.
    using Delay = std::function<std::chrono::milliseconds(const RecordedRequest&)>;

    struct Fault {
        enum class Kind {
            status, ///< answer `status`
            cut,    ///< close the connection before the answer's body
            hold,   ///< keep the request, or its answer, waiting until releaseHeld() (or the proxy goes)
        };
        Kind kind = Kind::status;
        /// Whether the server gets the request first (the fault then replaces or delays its
        /// answer) or never does.
        bool afterForwarding = true;
        int status = 500;
    };

    /// `target` is the other server's "http://host:port".
    explicit ForwardingProxy(const std::string& target);
    ~ForwardingProxy();

    /// What the client gets instead of the answer that came back for a request (which did go
    /// on): an answer lost or changed after the server acted on the request. Nothing: the
    /// answer as it came.
    using Rewrite =
        std::function<std::optional<CannedResponse>(const RecordedRequest&, const CannedResponse&)>;

    void setDelay(Delay delay);
    /// Applies `fault` to `times` requests with `method` whose decoded path is `path`, or starts
    /// with it when `path` ends in "*", after `skip` such requests went on unharmed.
    void fail(const std::string& method, const std::string& path, Fault fault, int times = 1, int skip = 0);
    /// Lets every held request go on, and those held from now on at once.
    void releaseHeld();
    /// Waits until `count` requests have been held in all (false after `limit`).
    bool waitForHeld(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60));
    /// Waits until no request is on its way through the proxy: each has had its answer from the
    /// server, or its fault (false after `limit`).
    bool waitUntilIdle(std::chrono::seconds limit = std::chrono::seconds(60));
    void setRewrite(Rewrite rewrite);
    /// "http://127.0.0.1:<port>".
    std::string baseUrl() const { return server_.baseUrl(); }
    /// Every request received so far, in order.
    std::vector<RecordedRequest> requests() const { return server_.requests(); }

private:
    struct Planned {
        std::string method;
        std::string path;
        Fault fault;
        int times;
        int skip;
    };
    std::optional<CannedResponse> forward(const RecordedRequest& request);
    std::optional<CannedResponse> send(const RecordedRequest& request);
    void holdHere();

    std::string host_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Delay delay_;
    std::vector<Planned> planned_;
    std::size_t held_ = 0;
    std::size_t inFlight_ = 0;
    bool released_ = false;
    Rewrite rewrite_;
    LoopbackHttpServer server_;
};

} // namespace tarvo::test
