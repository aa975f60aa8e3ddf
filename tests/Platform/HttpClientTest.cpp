/*
 * Runs the client against a loopback server and compares what the server recorded with what was
 * asked: methods, headers, bodies from memory and from files, and lengths. Other tests cover
 * requests that must fail, telling the causes apart by the kind of the HttpError, and one captures
 * stderr to check what the log reveals. An HTTP error status is not a failure here; it comes back
 * as a normal response.
 */
#include "Platform/CurlHttpClient.hpp"
#include "Platform/Log.hpp"

#include "HttpClientTestHelpers.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <cstdlib>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;
using ::testing::Optional;

namespace {

// Returns the kind of the HttpError that sending throws. If nothing is thrown it records a failure
// and still returns a value, so the caller's comparison can run; an exception of another type
// passes through to the test framework.
HttpError::Kind failureKind(HttpClient& client, const HttpRequest& request) {
    try {
        client.send(request);
    } catch (const HttpError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the request did not fail";
    return HttpError::Kind::other;
}

} // namespace

TEST(HttpClient, EachMethodRoundTripsHeadersAndBody) {
    LoopbackHttpServer server;
    // Puts the received method into the body and the received X-Probe into a header, so the answer
    // itself proves what arrived. X-Multi is sent twice to show that repeated response fields are
    // kept in order.
    server.setHandler([](const RecordedRequest& request) -> std::optional<CannedResponse> {
        CannedResponse response = reply(201, "answer to " + request.method);
        response.headers = {
            {"X-Echo", request.header("x-probe").value_or("")}, {"X-Multi", "one"}, {"X-Multi", "two"}};
        return response;
    });
    CurlHttpClient client;

    struct Case {
        HttpMethod method;
        std::string body;
    };
    // The PUT body contains a zero byte, so its length of 11 is given explicitly; built from the
    // literal alone, the string would end after the first 4 characters.
    for (const Case& c :
         {Case{HttpMethod::get, ""}, Case{HttpMethod::head, ""}, Case{HttpMethod::post, "posted"},
          Case{HttpMethod::put, std::string("put \0 bytes", 11)}, Case{HttpMethod::delete_, "deleted"}}) {
        std::string name(toString(c.method));
        SCOPED_TRACE(name);
        HttpRequest request = makeRequest(c.method, server.baseUrl() + "/items/1?q=a%20b");
        request.headers = {{"X-Probe", "probe " + name}, {"Content-Type", "text/plain"}};
        // GET and HEAD leave the body unset, since a GET that carries one is refused as an invalid
        // request.
        if (!c.body.empty())
            request.body = HttpBody::bytes(c.body);

        HttpResponse response = client.send(request);

        EXPECT_EQ(response.status, 201);
        EXPECT_THAT(response.headers.get("x-echo"), Optional("probe " + name));
        EXPECT_THAT(response.headers.get("X-ECHO"), Optional("probe " + name));
        EXPECT_THAT(response.headers.getAll("x-multi"), ::testing::ElementsAre("one", "two"));
        // The handler supplies a body for HEAD too, but an answer to HEAD carries none.
        EXPECT_EQ(response.body, c.method == HttpMethod::head ? "" : "answer to " + name);

        RecordedRequest received = server.requests().back();
        EXPECT_EQ(received.method, name);
        // The escaped space must arrive as it was written, neither decoded nor escaped again.
        EXPECT_EQ(received.target, "/items/1?q=a%20b");
        EXPECT_EQ(received.body, c.body);
        if (!c.body.empty()) {
            EXPECT_EQ(received.header("content-length"), std::to_string(c.body.size()));
        }
        EXPECT_FALSE(received.header("expect"));
    }
}

TEST(HttpClient, StreamsAFileBodyWithItsLength) {
    TempDir dir;
    std::string contents;
    // Produces 3 MiB + 17 = 3145745 bytes, which is no whole number of power-of-two buffers. The
    // pattern repeats every 251 bytes, so a block of such a size that is lost, doubled or moved
    // changes the contents.
    for (int i = 0; contents.size() < 3 * 1024 * 1024 + 17; ++i)
        contents += static_cast<char>(i * 7 % 251);
    auto path = dir.write("package.dmg", contents);
    LoopbackHttpServer server;
    server.answer("POST", "/upload", reply(200, "{}"));

    HttpRequest request = makeRequest(HttpMethod::post, server.baseUrl() + "/upload");
    request.headers.set("Content-Type", "application/x-apple-diskimage");
    request.body = HttpBody::file(path);
    // The size is known before sending, which is what allows a Content-Length instead of a chunked
    // transfer.
    EXPECT_EQ(request.body.size(), contents.size());
    CurlHttpClient client;
    EXPECT_EQ(client.send(request).status, 200);

    RecordedRequest received = server.requests().at(0);
    EXPECT_EQ(received.body.size(), contents.size());
    // Compared as a boolean so that a mismatch does not print megabytes of both strings.
    EXPECT_TRUE(received.body == contents) << "the body differs from the file";
    EXPECT_EQ(received.header("content-length"), std::to_string(contents.size()));
    EXPECT_EQ(received.header("content-type"), "application/x-apple-diskimage");
    // For a body this large libcurl adds an Expect header by itself unless told otherwise, and
    // then waits for the server's go-ahead.
    EXPECT_FALSE(received.header("expect"));
    EXPECT_FALSE(received.header("transfer-encoding"));
}

TEST(HttpClient, AFileBodyThatCannotBeReadFailsBeforeSending) {
    TempDir dir;
    // One path does not exist and the other is a directory, which exists but cannot be read as a
    // file.
    for (const auto& path : {dir / "missing.zip", dir.path()}) {
        try {
            // The error comes while the body is being made, before any client or server is
            // involved.
            HttpBody::file(path);
            ADD_FAILURE() << path << " was opened";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::unreadableBody);
            EXPECT_THAT(error.what(), ::testing::HasSubstr(path.string()));
        }
    }
}

TEST(HttpClient, AFileThatShrinksWhileSendingFailsTheRequest) {
    TempDir dir;
    auto path = dir.write("package.zip", std::string(256 * 1024, 'x'));
    LoopbackHttpServer server;
    HttpRequest request = makeRequest(HttpMethod::put, server.baseUrl() + "/package.zip");
    request.body = HttpBody::file(path);
    // The body was made while the file held 262144 bytes. Cutting it to 1000 afterwards leaves the
    // client short of the length it counted on, and the error has to name the body as the cause,
    // not the connection.
    std::filesystem::resize_file(path, 1000);
    CurlHttpClient client;
    EXPECT_EQ(failureKind(client, request), HttpError::Kind::unreadableBody);
}

TEST(HttpClient, BareRequestsSendNoBodyAndNoContentType) {
    LoopbackHttpServer server;
    server.setHandler([](const RecordedRequest&) { return reply(204, "", ""); });
    CurlHttpClient client;
    for (HttpMethod method : {HttpMethod::post, HttpMethod::put, HttpMethod::delete_}) {
        SCOPED_TRACE(std::string(toString(method)));
        EXPECT_EQ(client.send(makeRequest(method, server.baseUrl() + "/v1/logout")).status, 204);
        RecordedRequest received = server.requests().back();
        EXPECT_EQ(received.method, toString(method));
        EXPECT_EQ(received.body, "");
        EXPECT_FALSE(received.header("content-type"));
        // Leaving the length out and sending 0 both mean that there is no body; a transfer
        // encoding would announce one.
        EXPECT_THAT(received.header("content-length"),
                    ::testing::AnyOf(std::nullopt, Optional(std::string("0"))));
        EXPECT_FALSE(received.header("transfer-encoding"));
    }
}

TEST(HttpClient, ReturnsErrorStatusesAsAnswers) {
    LoopbackHttpServer server;
    server.answer("GET", "/missing", reply(404, "<Error><Code>NoSuchKey</Code></Error>", "application/xml"));
    CurlHttpClient client;
    HttpResponse response = client.send(makeRequest(HttpMethod::get, server.baseUrl() + "/missing"));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "<Error><Code>NoSuchKey</Code></Error>");
    EXPECT_EQ(response.url, server.baseUrl() + "/missing");
}

TEST(HttpClient, RefusesRequestsItCannotSendFaithfully) {
    LoopbackHttpServer server;
    CurlHttpClient client;
    HttpRequest injected = makeRequest(HttpMethod::get, server.baseUrl() + "/");
    // On the wire the line break would end this header and begin a second one.
    injected.headers.set("X-Name", "value\r\nX-Injected: 1");
    HttpRequest getWithBody = makeRequest(HttpMethod::get, server.baseUrl() + "/");
    getWithBody.body = HttpBody::bytes("x");
    for (const HttpRequest& request :
         {injected, getWithBody, makeRequest(HttpMethod::get, "ftp://127.0.0.1/file"),
          makeRequest(HttpMethod::get, "not a url")})
        EXPECT_EQ(failureKind(client, request), HttpError::Kind::invalidRequest) << request.url;
    // Shows that the first two requests, which do name this server, were refused before anything
    // was sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, AClosedPortIsAConnectionFailure) {
    int port = 0;
    {
        // Leaving the scope destroys the server, which yields a port number that was just valid
        // and on which nothing is expected to listen any more.
        LoopbackHttpServer gone;
        port = gone.port();
    }
    CurlHttpClient client;
    EXPECT_EQ(
        failureKind(client, makeRequest(HttpMethod::get, "http://127.0.0.1:" + std::to_string(port) + "/")),
        HttpError::Kind::connection);
}

TEST(HttpClient, LogsNeitherHeadersNorBodiesNorQueries) {
    // Each test runs in a process of its own, so the log switch is read here for the first time.
    ::setenv("TARVO_LOG", "1", 1);
    if (!Log::enabled())
        GTEST_SKIP() << "the log was switched off earlier in this process";
    LoopbackHttpServer server;
    server.answer("POST", "/v1/releases", reply(401, "response-body-text"));
    HttpRequest request =
        makeRequest(HttpMethod::post, server.baseUrl() + "/v1/releases?signature=query-secret");
    request.headers.set("Authorization", "Bearer token-secret");
    request.body = HttpBody::bytes("request-body-text");
    CurlHttpClient client;

    ::testing::internal::CaptureStderr();
    client.send(request);
    std::string log = ::testing::internal::GetCapturedStderr();

    // Comes before the checks for absent text, since an empty log would pass those. The line names
    // method, host, path and status, with neither port nor query.
    EXPECT_THAT(log, ::testing::HasSubstr("POST 127.0.0.1/v1/releases -> 401"));
    for (const char* secret : {"token-secret", "query-secret", "request-body-text", "response-body-text"})
        EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr(secret)));
}
