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
    server_.setHandler([this](const RecordedRequest& request) { return forward(request); });
}

void ForwardingProxy::setDelay(Delay delay) {
    std::lock_guard lock(mutex_);
    delay_ = std::move(delay);
}

void ForwardingProxy::setRewrite(Rewrite rewrite) {
    std::lock_guard lock(mutex_);
    rewrite_ = std::move(rewrite);
}

std::optional<CannedResponse> ForwardingProxy::forward(const RecordedRequest& request) {
    Delay delay;
    Rewrite rewrite;
    {
        std::lock_guard lock(mutex_);
        delay = delay_;
        rewrite = rewrite_;
    }
    if (delay)
        std::this_thread::sleep_for(delay(request));
    httplib::Request out;
    out.method = request.method;
    out.path = request.target;
    for (const auto& [name, value] : request.headers)
        if (name != "content-length" && name != "connection" && name != "remote_addr" &&
            name != "remote_port" && name != "local_addr" && name != "local_port")
            out.headers.emplace(name, value);
    out.body = request.body;
    httplib::Client client(host_, port_);
    client.set_read_timeout(std::chrono::seconds(60));
    const httplib::Result answer = client.send(out);
    if (!answer)
        return CannedResponse{502, "the proxied server did not answer", "text/plain", {}, {}, {}};
    CannedResponse response{
        answer->status, answer->body, answer->get_header_value("Content-Type"), {}, {}, {}};
    for (const auto& [name, value] : answer->headers)
        if (name != "Content-Type" && name != "Content-Length" && name != "Transfer-Encoding" &&
            name != "Connection" && name != "Keep-Alive")
            response.headers.emplace(name, value);
    if (rewrite)
        if (std::optional<CannedResponse> instead = rewrite(request, response))
            return instead;
    return response;
}

} // namespace tarvo::test
