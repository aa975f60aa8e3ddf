/*
 * Checks what the HTTP client makes of answers that are too large or not HTTP, and of requests too
 * large to send, against servers on the loopback address. Failures come as an HttpError whose
 * kind() tells the causes apart, and sendExpectingFailure catches it and hands it back for
 * checking. Ordinary replies come from an HTTP server, while RawLoopbackServer is given the
 * literal bytes to answer with. Where it matters what was sent, the tests look at the requests the
 * server recorded.
 */
#include "Platform/CurlHttpClient.hpp"

#include "HttpClientTestHelpers.hpp"
#include "support/RawLoopbackServer.hpp"

#include <gmock/gmock.h>

#include <atomic>

using namespace tarvo;
using namespace tarvo::test;
using ::testing::HasSubstr;

namespace {

// If the send succeeds, the failure is recorded and an error of kind "other" is returned so that
// the caller can go on. Exceptions of other types pass through.
HttpError sendExpectingFailure(const HttpRequest& request) {
    CurlHttpClient client;
    try {
        client.send(request);
    } catch (const HttpError& error) {
        return error;
    }
    ADD_FAILURE() << "the request to " << request.url << " succeeded";
    return HttpError(HttpError::Kind::other, "");
}

} // namespace

TEST(HttpClientAnswers, AnEndlessBodyIsCutOffAtTheRequestsLimit) {
    // A server that would send 1 GiB in chunks, without announcing a length.
    std::atomic<std::size_t> served{0};
    httplib::Server server;
    server.Get("/endless", [&](const httplib::Request&, httplib::Response& response) {
        // The server calls this provider again for each further chunk. Returning the result of the
        // write lets the stream end once the client has closed the connection.
        response.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, 'x');
            if (offset >= (std::size_t{1} << 30)) {
                sink.done();
                return true;
            }
            // Counted on the server's thread and read on the test's, hence the atomic. A chunk
            // counts even if its write then fails.
            served += chunk.size();
            return sink.write(chunk.data(), chunk.size());
        });
    });
    int port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop(), so it needs a thread of its own. The loop below holds
    // back the request until the server runs.
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    HttpRequest request =
        makeRequest(HttpMethod::get, "http://127.0.0.1:" + std::to_string(port) + "/endless");
    request.maxResponseBytes = 1024 * 1024;
    HttpError error = sendExpectingFailure(request);
    EXPECT_EQ(error.kind(), HttpError::Kind::responseTooLarge);
    EXPECT_THAT(error.what(), HasSubstr("larger than the 1048576 bytes"));
    // stop() lets the blocked thread return, and the join has to come before the server and the
    // counter it uses are destroyed. It also makes the count final before the check below.
    server.stop();
    serving.join();
    // The client stopped reading near the limit; socket buffers hold a few MiB at most.
    EXPECT_LT(served.load(), std::size_t{64} << 20);
}

TEST(HttpClientAnswers, ABodyUpToTheLimitArrivesAndOneByteMoreIsRefused) {
    LoopbackHttpServer server;
    server.answer("GET", "/exact", reply(200, std::string(1000, 'a')));
    server.answer("GET", "/over", reply(200, std::string(1001, 'a')));
    server.answer("HEAD", "/over", reply(200, std::string(1001, 'a')));
    CurlHttpClient client;

    HttpRequest exact = makeRequest(HttpMethod::get, server.baseUrl() + "/exact");
    // The limit is inclusive: 1000 bytes pass at a limit of 1000, and 1001 do not.
    exact.maxResponseBytes = 1000;
    EXPECT_EQ(client.send(exact).body.size(), 1000u);

    HttpRequest over = makeRequest(HttpMethod::get, server.baseUrl() + "/over");
    over.maxResponseBytes = 1000;
    EXPECT_EQ(sendExpectingFailure(over).kind(), HttpError::Kind::responseTooLarge);

    // A HEAD answer announces the length of a body it never sends.
    over.method = HttpMethod::head;
    EXPECT_EQ(client.send(over).status, 200);
}

TEST(HttpClientAnswers, AnAnswerThatIsNotHttpIsToldApartFromTransportFailures) {
    struct Case {
        std::string answer;
        HttpError::Kind kind;
    } cases[] = {
        {"SSH-2.0-OpenSSH_9.2\r\n", HttpError::Kind::notHttp},
        {"\x16\x03\x01\x00\x05hello", HttpError::Kind::notHttp},
        {"HTTP/1.1 abc\r\n\r\n", HttpError::Kind::notHttp},
        {"", HttpError::Kind::connection},
    };
    // Bytes that do not form an HTTP status line are notHttp, even "HTTP/1.1 abc", whose status is
    // no number. A connection that gives no bytes at all says nothing about the protocol and
    // counts as a connection failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        RawLoopbackServer server(c.answer);
        EXPECT_EQ(sendExpectingFailure(makeRequest(HttpMethod::get, server.baseUrl() + "/")).kind(), c.kind);
    }
}

TEST(HttpClientAnswers, AnAnswerWhoseHeadersAreTooLargeToReadSaysSo) {
    // Each field has 5 bytes, so this makes 1000000 bytes of headers in which no single line is
    // long.
    std::string many;
    for (int i = 0; i < 200000; ++i)
        many += "a:b\r\n";
    // One long field, one far longer and a great many short ones can each hit a different limit
    // while being read, but the caller must see the same kind and message.
    for (const std::string& fields : {"X-Large: " + std::string(200 * 1024, 'x') + "\r\n",
                                      "X-Large: " + std::string(10 * 1024 * 1024, 'x') + "\r\n", many}) {
        SCOPED_TRACE(fields.size());
        RawLoopbackServer server("HTTP/1.1 200 OK\r\n" + fields + "Content-Length: 0\r\n\r\n");
        const HttpError error = sendExpectingFailure(makeRequest(HttpMethod::get, server.baseUrl() + "/"));
        EXPECT_EQ(error.kind(), HttpError::Kind::responseTooLarge);
        EXPECT_STREQ(error.what(), "The answer from 127.0.0.1 has headers too large to read.");
    }
}

TEST(HttpClientAnswers, ARequestTooLargeToSendIsToldAsTheRequestsFault) {
    LoopbackHttpServer server;
    // The path alone is 1 MiB. The check of requests() below shows that the server never recorded
    // such a request.
    const HttpError error = sendExpectingFailure(
        makeRequest(HttpMethod::get, server.baseUrl() + "/" + std::string(1024 * 1024, 'k')));
    EXPECT_EQ(error.kind(), HttpError::Kind::invalidRequest);
    EXPECT_THAT(error.what(), ::testing::StartsWith("The request to 127.0.0.1 is too large to send"));
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClientAnswers, SendsAnAcceptHeaderOnlyWhenTheCallerSetsOne) {
    LoopbackHttpServer server;
    server.answer("GET", "/", reply(200));
    CurlHttpClient client;
    client.send(makeRequest(HttpMethod::get, server.baseUrl() + "/"));
    HttpRequest withAccept = makeRequest(HttpMethod::get, server.baseUrl() + "/");
    withAccept.headers = {{"Accept", "application/xml"}};
    client.send(withAccept);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].header("accept"));
    EXPECT_EQ(requests[1].header("accept"), "application/xml");
}
