#include "Platform/CurlHttpClient.hpp"

#include "HttpClientTestHelpers.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;

TEST(HttpClientTimeout, AServerThatSendsNothingTripsTheTimeOut) {
    LoopbackHttpServer server;
    CannedResponse late = reply(200, "late");
    late.delay = 4s;
    server.answer("GET", "/stalled", late);
    CurlHttpClient client;
    HttpRequest request;
    request.url = server.baseUrl() + "/stalled";
    request.timeout = 300ms;

    auto started = std::chrono::steady_clock::now();
    try {
        client.send(request);
        ADD_FAILURE() << "the stalled request succeeded";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::timeout);
        EXPECT_THAT(error.what(), ::testing::HasSubstr("timed out"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(HttpClientTimeout, ASlowTransferThatKeepsMovingOutlastsTheTimeOut) {
    httplib::Server server;
    server.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= 8) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(150ms);
            sink.write("x", 1);
            return true;
        });
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(1ms);

    CurlHttpClient client;
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/trickle";
    request.timeout = 500ms;
    auto started = std::chrono::steady_clock::now();
    HttpResponse response = client.send(request);
    EXPECT_GT(std::chrono::steady_clock::now() - started, request.timeout);
    EXPECT_EQ(response.body, "xxxxxxxx");

    server.stop();
    serving.join();
}

TEST(HttpClientTimeout, AnUploadThatStopsMovingTripsTheTimeOut) {
    // A listener that never accepts: the kernel takes the connection and buffers what fits,
    // then the upload can make no more progress.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    TempDir dir;
    auto path = dir / "package.dmg";
    { std::ofstream(path, std::ios::binary); }
    std::filesystem::resize_file(path, 1024 * 1024 * 1024);
    CurlHttpClient client;
    HttpRequest request;
    request.method = HttpMethod::post;
    request.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/upload";
    request.body = HttpBody::file(path);
    request.timeout = 500ms;
    try {
        client.send(request);
        ADD_FAILURE() << "the stalled upload succeeded";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::timeout) << error.what();
    }
    ::close(listener);
}
