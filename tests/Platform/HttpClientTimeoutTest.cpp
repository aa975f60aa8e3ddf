#include "Platform/CurlHttpClient.hpp"

#include "HttpClientTestHelpers.hpp"

#include <gmock/gmock.h>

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
