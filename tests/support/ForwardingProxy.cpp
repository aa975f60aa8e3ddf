/*
 * Passes each request on to another server and brings its answer back, delaying, replacing or
 * holding it on the way as a test has planned. forward() picks the delay, fault and rewrite for a
 * request, send() does the network exchange and holdHere() blocks a held request. One mutex guards
 * the plans and counters, and one condition variable wakes both held requests and tests that wait
 * on the counters. Sleeping, sending and the test's callbacks run without the lock, so one slow
 * request does not stop the others.
 */
#include "support/ForwardingProxy.hpp"

#include <stdexcept>
#include <thread>

namespace tarvo::test {

ForwardingProxy::ForwardingProxy(const std::string& target) {
    const std::string scheme = "http://";
    const auto colon = target.rfind(':');
    if (!target.starts_with(scheme) || colon == std::string::npos || colon < scheme.size())
        throw std::invalid_argument("the proxy's target is not http://host:port: " + target);
    host_ = target.substr(scheme.size(), colon - scheme.size());
    port_ = std::stoi(target.substr(colon + 1));
    // Set last, because the handler uses host_ and port_.
    server_.setHandler([this](const RecordedRequest& request) {
        {
            std::lock_guard lock(mutex_);
            ++inFlight_;
        }
        // The destructor lowers the count however forward() ends, even by an exception; otherwise
        // waitUntilIdle() would wait out its limit.
        const struct Done {
            ForwardingProxy& proxy;
            ~Done() {
                {
                    std::lock_guard lock(proxy.mutex_);
                    --proxy.inFlight_;
                }
                proxy.changed_.notify_all();
            }
        } done{*this};
        return forward(request);
    });
}

ForwardingProxy::~ForwardingProxy() {
    // Held requests must be let go first, as they would otherwise wait in holdHere() with nobody
    // left to wake them.
    releaseHeld();
    server_.setHandler({});
}

void ForwardingProxy::setDelay(Delay delay) {
    std::lock_guard lock(mutex_);
    delay_ = std::move(delay);
}

void ForwardingProxy::fail(const std::string& method, const std::string& path, Fault fault, int times,
                           int skip) {
    std::lock_guard lock(mutex_);
    planned_.push_back({method, path, fault, times, skip});
}

void ForwardingProxy::releaseHeld() {
    {
        std::lock_guard lock(mutex_);
        // Stays set for good, so later holds do not block. It changes under the lock so that a
        // waiter about to sleep cannot miss the notification.
        released_ = true;
    }
    changed_.notify_all();
}

bool ForwardingProxy::waitForHeld(std::size_t count, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // held_ never goes down: requests already released still count.
    return changed_.wait_for(lock, limit, [&] { return held_ >= count; });
}

bool ForwardingProxy::waitUntilIdle(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // Also true at once when no request has arrived yet.
    return changed_.wait_for(lock, limit, [&] { return inFlight_ == 0; });
}

void ForwardingProxy::holdHere() {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
}

void ForwardingProxy::setRewrite(Rewrite rewrite) {
    std::lock_guard lock(mutex_);
    rewrite_ = std::move(rewrite);
}

std::optional<CannedResponse> ForwardingProxy::forward(const RecordedRequest& request) {
    Delay delay;
    std::optional<Fault> fault;
    Rewrite rewrite;
    {
        std::lock_guard lock(mutex_);
        // Copies let the callbacks run after the lock is released, even if a test sets new ones
        // meanwhile.
        delay = delay_;
        rewrite = rewrite_;
        // The first plan that is due wins, in the order they were added. With skip 2 and times 1,
        // two matching requests pass and the third is hit; a request skipped by one plan may still
        // be hit by a later one. Plans that are used up stay in the list with times 0.
        for (Planned& planned : planned_) {
            const bool pathMatches =
                planned.path.ends_with('*')
                    ? request.path.starts_with(planned.path.substr(0, planned.path.size() - 1))
                    : request.path == planned.path;
            if (planned.times > 0 && planned.method == request.method && pathMatches) {
                if (planned.skip > 0) {
                    --planned.skip;
                    continue;
                }
                --planned.times;
                fault = planned.fault;
                break;
            }
        }
    }
    if (delay)
        std::this_thread::sleep_for(delay(request));
    if (!fault) {
        std::optional<CannedResponse> answer = send(request);
        // The rewrite sees only requests without a fault.
        if (rewrite && answer)
            if (std::optional<CannedResponse> instead = rewrite(request, *answer))
                return instead;
        return answer;
    }
    std::optional<CannedResponse> answer;
    if (fault->afterForwarding)
        answer = send(request);
    switch (fault->kind) {
    case Fault::Kind::status:
        return CannedResponse{.status = fault->status, .body = R"({"message":"The proxy's fault."})"};
    case Fault::Kind::cut:
        return CannedResponse{.status = 200, .body = "{}", .cut = true};
    case Fault::Kind::hold:
        holdHere();
        // An answer fetched before the hold is returned as it was; otherwise the server gets the
        // request only now, after the release.
        return answer ? answer : send(request);
    }
    return answer;
}

std::optional<CannedResponse> ForwardingProxy::send(const RecordedRequest& request) {
    httplib::Request out;
    out.method = request.method;
    out.path = request.target;
    // Length and connection headers belong to a single hop, and the client sets its own. The
    // address and port entries are added by httplib on the receiving side and were not sent by the
    // caller.
    for (const auto& [name, value] : request.headers)
        if (name != "content-length" && name != "connection" && name != "remote_addr" &&
            name != "remote_port" && name != "local_addr" && name != "local_port")
            out.headers.emplace(name, value);
    out.body = request.body;
    httplib::Client client(host_, port_);
    client.set_read_timeout(std::chrono::seconds(60));
    const httplib::Result answer = client.send(out);
    // A server that cannot be reached becomes a 502 answer, not an exception.
    if (!answer)
        return CannedResponse{502, "the proxied server did not answer", "text/plain", {}, {}, {}};
    CannedResponse response{
        answer->status, answer->body, answer->get_header_value("Content-Type"), {}, {}, {}};
    // The content type already travels in its own field, and the other names describe the framing
    // of the connection behind the proxy.
    for (const auto& [name, value] : answer->headers)
        if (name != "Content-Type" && name != "Content-Length" && name != "Transfer-Encoding" &&
            name != "Connection" && name != "Keep-Alive")
            response.headers.emplace(name, value);
    return response;
}

} // namespace tarvo::test
