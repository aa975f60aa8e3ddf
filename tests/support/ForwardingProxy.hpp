#pragma once

#include "support/LoopbackHttpServer.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tarvo::test {

/// An HTTP server on 127.0.0.1 and a free port in front of another one: each request goes on to
/// it as it came (its Host header too, so that signed requests stay valid) and its answer comes
/// back. A request can be held back before it goes on: a slow link for that request only.
class ForwardingProxy {
public:
    /// How long a request waits before it goes on; none by default.
    using Delay = std::function<std::chrono::milliseconds(const RecordedRequest&)>;

    /// `target` is the other server's "http://host:port".
    explicit ForwardingProxy(const std::string& target);

    /// What the client gets instead of the answer that came back for a request (which did go
    /// on): an answer lost or changed after the server acted on the request. Nothing: the
    /// answer as it came.
    using Rewrite =
        std::function<std::optional<CannedResponse>(const RecordedRequest&, const CannedResponse&)>;

    void setDelay(Delay delay);
    void setRewrite(Rewrite rewrite);
    /// "http://127.0.0.1:<port>".
    std::string baseUrl() const { return server_.baseUrl(); }
    /// Every request received so far, in order.
    std::vector<RecordedRequest> requests() const { return server_.requests(); }

private:
    std::optional<CannedResponse> forward(const RecordedRequest& request);

    std::string host_;
    int port_ = 0;
    mutable std::mutex mutex_;
    Delay delay_;
    Rewrite rewrite_;
    LoopbackHttpServer server_;
};

} // namespace tarvo::test
