// Uploads a large sparse file through CurlHttpClient to a sink server on loopback and prints
// the throughput and the client's peak resident memory. The sink runs in a forked child, so
// the memory figure is the client's alone.
//
// Usage: HttpUpload [size in MiB, default 2048]

#include "Platform/CurlHttpClient.hpp"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t memoryLimit = 64ull * 1024 * 1024;

/// Answers one request per connection: reads the head, discards Content-Length bytes of body
/// and replies with the number of bytes it received.
[[noreturn]] void runSink(int listener) {
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0)
            std::_Exit(1);
        std::string head;
        std::uint64_t bodyReceived = 0;
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t count = ::read(connection, buffer.data(), buffer.size());
            if (count <= 0)
                std::_Exit(1);
            head.append(buffer.data(), static_cast<std::size_t>(count));
        }
        std::size_t end = head.find("\r\n\r\n") + 4;
        bodyReceived = head.size() - end;
        std::uint64_t expected = 0;
        for (std::size_t at = 0; at < end;) {
            std::size_t next = head.find("\r\n", at);
            std::string line = head.substr(at, next - at);
            if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0)
                expected = std::stoull(line.substr(15));
            at = next + 2;
        }
        while (bodyReceived < expected) {
            ssize_t count = ::read(connection, buffer.data(), buffer.size());
            if (count <= 0)
                break;
            bodyReceived += static_cast<std::uint64_t>(count);
        }
        std::string body = std::to_string(bodyReceived);
        std::string reply = fmt::format(
            "HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", body.size(), body);
        (void)::write(connection, reply.data(), reply.size());
        ::close(connection);
    }
}

std::uint64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024; // the figure is in kB
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

} // namespace

int main(int argc, char** argv) {
    std::uint64_t mebibytes = argc > 1 ? std::stoull(argv[1]) : 2048;
    std::uint64_t size = mebibytes * 1024 * 1024;

    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fmt::print(stderr, "could not open the sink's socket\n");
        return 1;
    }
    pid_t sink = ::fork();
    if (sink == 0)
        runSink(listener);
    ::close(listener);

    auto folder = std::filesystem::temp_directory_path() / fmt::format("tarvo-bench-{}", ::getpid());
    std::filesystem::create_directories(folder);
    auto file = folder / "package.dmg";
    { std::ofstream(file, std::ios::binary); }
    std::filesystem::resize_file(file, size); // sparse: no disk space is used

    int status = 0;
    try {
        tarvo::CurlHttpClient client;
        tarvo::HttpRequest request;
        request.method = tarvo::HttpMethod::post;
        request.url = fmt::format("http://127.0.0.1:{}/v1/releases/upload", ntohs(address.sin_port));
        request.headers.set("Content-Type", "application/x-apple-diskimage");
        request.body = tarvo::HttpBody::file(file);
        request.timeout = std::chrono::seconds(600);

        auto started = std::chrono::steady_clock::now();
        tarvo::HttpResponse response = client.send(request);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::uint64_t peak = peakResidentBytes();

        bool complete = response.status == 200 && response.body == std::to_string(size);
        fmt::print("uploaded {} MiB in {:.2f} s: {:.0f} MiB/s\n", mebibytes, seconds,
                   static_cast<double>(mebibytes) / seconds);
        fmt::print("sink received: {} bytes ({})\n", response.body, complete ? "complete" : "INCOMPLETE");
        fmt::print("client peak memory (VmHWM): {:.1f} MiB, limit {} MiB: {}\n",
                   static_cast<double>(peak) / (1024.0 * 1024.0), memoryLimit / (1024 * 1024),
                   peak < memoryLimit ? "ok" : "EXCEEDED");
        status = complete && peak < memoryLimit ? 0 : 1;
    } catch (const std::exception& error) {
        fmt::print(stderr, "upload failed: {}\n", error.what());
        status = 1;
    }
    ::kill(sink, SIGTERM);
    ::waitpid(sink, nullptr, 0);
    std::filesystem::remove_all(folder);
    return status;
}
