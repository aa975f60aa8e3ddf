/*
 * Tests the time limits of a request against servers that stall, trickle or answer late. The stall
 * limit applies to a lack of progress, the deadline to the whole request, and the answer limit to
 * the wait after an upload is complete. The servers really sleep, so each delay is chosen to fall
 * clearly on one side of a limit; changing one number means checking it against the others in its
 * test.
 */
#include "Platform/CurlHttpClient.hpp"

#include "HttpClientTestHelpers.hpp"
#include "support/RawLoopbackServer.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <unistd.h>

#include <fstream>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;

TEST(HttpClientTimeout, AServerThatSendsNothingTripsTheTimeOut) {
    LoopbackHttpServer server;
    CannedResponse late = reply(200, "late");
    // Far longer than the 300 ms limit and also longer than the 3 s bound checked at the end, so
    // passing that bound proves the client gave up by itself instead of waiting for the answer.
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
        // Called again and again with the number of bytes sent so far. Eight bytes at 150 ms each
        // take at least 1.2 s, more than the 500 ms limit in total, while each single gap stays
        // well below it.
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
    // The server starts on its own thread, so the test waits until it runs before sending to it or
    // stopping it.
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

    // Stopping lets the listening call return so that the join can finish; destroying a thread
    // that was not joined would end the whole process.
    server.stop();
    serving.join();
}

TEST(HttpClientTimeout, AnUploadThatStopsMovingTripsTheTimeOut) {
    // The kernel takes the connection and buffers what fits, then the upload can make no more
    // progress.
    SilentLoopbackListener listener;

    TempDir dir;
    auto path = dir / "package.dmg";
    { std::ofstream(path, std::ios::binary); }
    // Extends the empty file to 1 GiB without writing the data, far more than socket buffers hold,
    // so the upload is bound to stall.
    std::filesystem::resize_file(path, 1024 * 1024 * 1024);
    CurlHttpClient client;
    HttpRequest request;
    request.method = HttpMethod::post;
    request.url = listener.baseUrl() + "/upload";
    request.body = HttpBody::file(path);
    request.timeout = 500ms;
    try {
        client.send(request);
        ADD_FAILURE() << "the stalled upload succeeded";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::timeout) << error.what();
    }
}

TEST(HttpClientTimeout, AServerThatTricklesFailsAtTheLowSpeedLimitOrTheDeadline) {
    // A byte every 1.2 s keeps "no byte for the stall limit" quiet, but moves less than a byte a
    // second; a byte every 50 ms is fast enough, but never ends within the deadline.
    struct Case {
        const char* name;
        std::chrono::milliseconds trickle;
        std::optional<std::chrono::milliseconds> deadline;
        const char* message;
    };
    const Case cases[] = {
        {"too slow", 1200ms, std::nullopt, "less than a byte a second was sent or received for 2 seconds"},
        {"past the deadline", 50ms, 1s, "it did not finish within 1 second."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        // At 50 ms a byte the 4096 bytes would need about 205 s, and at 1.2 s a byte over 80
        // minutes, so neither answer can complete before its limit.
        CannedResponse trickling = reply(200, std::string(4096, '{'));
        trickling.trickle = c.trickle;
        server.answer("GET", "/apps", trickling);
        CurlHttpClient client;
        HttpRequest request;
        request.url = server.baseUrl() + "/apps";
        // Also sets the period over which the speed is judged, hence the "2 seconds" in the first
        // message. One byte every 1.2 s is about 0.83 bytes a second, just under the limit.
        request.timeout = 2s;
        request.deadline = c.deadline;
        const auto started = std::chrono::steady_clock::now();
        try {
            client.send(request);
            ADD_FAILURE() << "the trickling answer was taken";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::timeout);
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.message));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    }
}

TEST(HttpClientTimeout, TheStallLimitComesFromTheEnvironment) {
    // Expects the variable to be unset at the start, which gives the default of 60 s. The later
    // lines show that the environment is read anew on each call, that 0 is raised to 1 s, and that
    // text which is no number falls back to the default.
    EXPECT_EQ(HttpRequest::stallTimeout(), 60s);
    ::setenv("TARVO_TRANSFER_STALL_TIMEOUT", "5", 1);
    EXPECT_EQ(HttpRequest::stallTimeout(), 5s);
    ::setenv("TARVO_TRANSFER_STALL_TIMEOUT", "0", 1);
    EXPECT_EQ(HttpRequest::stallTimeout(), 1s) << "never off";
    ::setenv("TARVO_TRANSFER_STALL_TIMEOUT", "ten", 1);
    EXPECT_EQ(HttpRequest::stallTimeout(), 60s);
}

TEST(HttpClientTimeout, AnUploadWaitsForItsAnswerUpToTheAnswerLimit) {
    // The server reads the whole package and then takes longer than the stall limit to answer:
    // within the answer limit that is an answer, beyond it a time-out that says so. Sending
    // keeps the stall limit (AnUploadThatStopsMovingTripsTheTimeOut).
    struct Case {
        std::chrono::milliseconds answerDelay;
        bool answered;
    };
    // Both delays exceed the 500 ms stall limit. 1500 ms lies within the 2500 ms answer limit and
    // succeeds; 4 s lies beyond it and must time out.
    for (const Case& c : {Case{1500ms, true}, Case{4s, false}}) {
        SCOPED_TRACE(c.answerDelay.count());
        LoopbackHttpServer server;
        CannedResponse late = reply(200, "checked");
        late.delay = c.answerDelay;
        server.answer("POST", "/upload", late);
        TempDir dir;
        HttpRequest request = makeRequest(HttpMethod::post, server.baseUrl() + "/upload");
        request.body = HttpBody::file(dir.write("package.zip", std::string(256 * 1024, 'p')));
        request.timeout = 500ms;
        request.answerTimeout = 2500ms;
        try {
            HttpResponse response = CurlHttpClient().send(request);
            EXPECT_TRUE(c.answered);
            EXPECT_EQ(response.body, "checked");
        } catch (const HttpError& error) {
            EXPECT_FALSE(c.answered) << error.what();
            EXPECT_EQ(error.kind(), HttpError::Kind::timeout);
            EXPECT_THAT(
                error.what(),
                ::testing::HasSubstr("no answer came within 2.5 seconds after the whole request was sent"));
        }
        // In both cases the whole body arrived exactly once, so the time-out struck after the
        // upload was complete and the request was not repeated.
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests().front().body.size(), 256u * 1024);
    }
}
