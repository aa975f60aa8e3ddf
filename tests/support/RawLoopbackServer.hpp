#pragma once

#include <string>
#include <thread>

namespace tarvo::test {

/// A TCP server on 127.0.0.1 and a free port that answers every connection with the same bytes,
/// whatever was asked, and then closes it: for answers no HTTP server would give.
class RawLoopbackServer {
public:
    explicit RawLoopbackServer(std::string answer);
    ~RawLoopbackServer();
    RawLoopbackServer(const RawLoopbackServer&) = delete;
    RawLoopbackServer& operator=(const RawLoopbackServer&) = delete;

    int port() const { return port_; }
    /// "http://127.0.0.1:<port>".
    std::string baseUrl() const;

private:
    std::string answer_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
};

/// A listener on 127.0.0.1 and a free port that never accepts: the kernel takes connections and
/// buffers what fits, and nothing ever answers. A server that stalls.
class SilentLoopbackListener {
public:
    SilentLoopbackListener();
    ~SilentLoopbackListener();
    SilentLoopbackListener(const SilentLoopbackListener&) = delete;
    SilentLoopbackListener& operator=(const SilentLoopbackListener&) = delete;

    int port() const { return port_; }
    /// "http://127.0.0.1:<port>".
    std::string baseUrl() const;

private:
    int listener_ = -1;
    int port_ = 0;
};

} // namespace tarvo::test
