/*
 * Two loopback listeners that share one set-up function. The first has a thread that serves
 * connections one after another, each with one read, the fixed answer and a close; a pipe wakes
 * that thread when the object goes. The second has no thread and leaves its connections waiting in
 * the kernel's queue.
 */
#include "support/RawLoopbackServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo::test {

namespace {

/// Opens `listener` on a free loopback port and sets `port`, or throws naming `who`.
void listenOnLoopback(int& listener, int& port, const char* who) {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which asks the kernel for a free one; getsockname
    // then tells which it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(std::string(who) + ": cannot listen");
    port = ntohs(address.sin_port);
}

} // namespace

RawLoopbackServer::RawLoopbackServer(std::string answer) : answer_(std::move(answer)) {
    // The listener and the pipe must exist before the thread starts, since it polls both. Clients
    // can connect from here on, as the kernel queues them.
    listenOnLoopback(listener_, port_, "RawLoopbackServer");
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("RawLoopbackServer: cannot listen");
    thread_ = std::thread([this] {
        for (;;) {
            pollfd waiting[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // The pipe is checked before accepting, so waiting clients do not delay the end.
            if (::poll(waiting, 2, -1) < 0 || waiting[1].revents != 0)
                return;
            int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            // Read what the client sent first, so closing does not reset the connection under it.
            pollfd readable{connection, POLLIN, 0};
            char buffer[4096];
            // A client that sends nothing is waited for at most two seconds, then answered all the
            // same.
            if (::poll(&readable, 1, 2000) > 0)
                (void)!::read(connection, buffer, sizeof buffer);
            (void)!::write(connection, answer_.data(), answer_.size());
            ::shutdown(connection, SHUT_WR);
            ::close(connection);
        }
    });
}

RawLoopbackServer::~RawLoopbackServer() {
    (void)!::write(wake_[1], "x", 1);
    // The descriptors are closed after the join: closed earlier, their numbers could be reused
    // while the thread still polls them.
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string RawLoopbackServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

SilentLoopbackListener::SilentLoopbackListener() {
    listenOnLoopback(listener_, port_, "SilentLoopbackListener");
}

SilentLoopbackListener::~SilentLoopbackListener() { ::close(listener_); }

std::string SilentLoopbackListener::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

} // namespace tarvo::test
