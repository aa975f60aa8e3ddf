/*
 * Checks what APIClient makes of an answer: a plain return, an APIError, or an HttpError from the
 * transport. Most tests give a loopback server one canned answer, point a client at its base URL,
 * call one endpoint and compare what came out. An EventDelegate writes what it is told into the
 * test's events vector, so the order of observer and caller can be read from it. Errors drawn from
 * an HTTP answer reach the observer before the caller, while a failed connection or an answer that
 * is not HTTP leaves the vector empty.
 */
#include "APITestSupport.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/RawLoopbackServer.hpp"

#include "Platform/Log.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cstdlib>

using namespace tarvo;
using namespace tarvo::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

/// The log's lines while it lives. TARVO_LOG counts only as the process first logs, so a test
/// that shares its process with others reads the lines through the sink instead.
struct CapturedLog {
    std::string lines;
    // The sink keeps a pointer to this object, so the object must stay where it is for as long as
    // the sink is set.
    CapturedLog() {
        Log::setSink([this](std::string_view category, std::string_view level, std::string_view message) {
            lines += fmt::format("[{}] {}: {}\n", category, level, message);
        });
    }
    // Clears the sink rather than putting an earlier one back, so captures must not be nested: the
    // end of the inner one would also end the outer one.
    ~CapturedLog() { Log::setSink(nullptr); }
    // A copy's destructor would clear the sink while the original still counts on it.
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
};

// The tests register paths with this text but hand the client the parsed id, so the two meet only
// if the client writes the id back in the same form.
const std::string releaseId = "5C2E7A0B-3F4D-4E51-9A6B-7C8D9E0F1A2B";

// A call that leaves the type out, such as answer(401, ""), declares JSON even with an empty body.
// The status table passes an empty type where none is meant.
CannedResponse answer(int status, std::string body, std::string contentType = "application/json") {
    CannedResponse response;
    response.status = status;
    response.body = std::move(body);
    response.contentType = std::move(contentType);
    return response;
}

} // namespace

// Each row gets a fresh server, client and events vector, so one row's outcome cannot leak into
// the next. DELETE suits the success rows because nothing is decoded from its answer: 204 with an
// empty body simply returns.
TEST(APIClientStatus, MapsEveryStatusToItsErrorAndTellsTheObserverFirst) {
    struct Case {
        int status;
        std::string body;
        std::string contentType;
        std::optional<APIError::Kind> kind; // absent: success
        // The exact text expected from both the observer and what(); not used by the success rows.
        std::string text;
    };
    // The rows sit on the edges: 299 still succeeds and 300 is already a server error. The body's
    // message is used for 400, 404 and 422 but not for 300 or 500, and 422 gains its code, so
    // "Channel unknown." becomes "Channel unknown. (422)". For 404 a null message falls back to
    // the default text, while an empty string is a message and is kept as it is.
    const Case cases[] = {
        {200, R"({"message":"ignored"})", "application/json", std::nullopt, ""},
        {204, "", "", std::nullopt, ""},
        {299, "", "", std::nullopt, ""},
        {300, R"({"message":"moved"})", "application/json", APIError::Kind::serverError,
         "A server error with the code 300 occurred."},
        {400, R"({"message":"Title is too long."})", "application/json", APIError::Kind::badRequest,
         "Title is too long."},
        {400, "<html><body>Bad Request</body></html>", "text/html", APIError::Kind::badRequest,
         "An unknown error occurred."},
        {401, "", "", APIError::Kind::unauthorized, "You are not authenticated."},
        {403, "", "", APIError::Kind::forbidden, "You have no permission to access this resource."},
        {404, R"({"message":null})", "application/json", APIError::Kind::notFound, "Resource not found."},
        {404, R"({"message":""})", "application/json", APIError::Kind::notFound, ""},
        {404, "", "", APIError::Kind::notFound, "Resource not found."},
        // A web page is not the service saying the thing is not there: something else answers.
        {404, "<html><body>Not Found</body></html>", "text/html", APIError::Kind::clientError,
         "The service's address answered \"not found\" with a page that is not the Tarvo service's: the "
         "address may be wrong, or something else answers in its place (404)"},
        {429, "", "", APIError::Kind::clientError, "An unknown client error occurred. (429)"},
        {422, R"({"message":"Channel unknown."})", "application/json", APIError::Kind::clientError,
         "Channel unknown. (422)"},
        {500, R"({"message":"not read"})", "application/json", APIError::Kind::serverError,
         "A server error with the code 500 occurred."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        LoopbackHttpServer server;
        server.answer("DELETE", "/v1/releases/" + releaseId, answer(c.status, c.body, c.contentType));
        std::vector<std::string> events;
        auto observer = std::make_shared<EventDelegate>(events);
        APIClient client = makeClient(server.baseUrl(), "token");
        // The client does not keep its delegate alive, as the next test shows, so the local
        // pointer has to last through the call.
        client.setDelegate(observer);

        try {
            client.deleteRelease(uuid(releaseId));
            events.push_back("returned");
        } catch (const APIError& error) {
            // Wrapped in an optional so that a throw in a success row, whose kind is absent, fails
            // the comparison too.
            EXPECT_EQ(std::optional(error.kind()), c.kind);
            events.push_back(std::string("caller: ") + error.what());
        }

        // ElementsAre fixes both number and order. For 401 the events must be "observer: You are
        // not authenticated." and then "caller: You are not authenticated."; a success must not
        // have told the observer anything.
        if (c.kind)
            EXPECT_THAT(events, ElementsAre("observer: " + c.text, "caller: " + c.text));
        else
            EXPECT_THAT(events, ElementsAre("returned"));
    }
}

// The same canned 401 serves both calls: the first with no delegate set, the second with one that
// has already been destroyed.
TEST(APIClientStatus, ErrorsAreThrownWithoutAnObserverAndAfterItIsGone) {
    LoopbackHttpServer server;
    server.answer("DELETE", "/v1/releases/" + releaseId, answer(401, ""));
    std::vector<std::string> events;
    APIClient client = makeClient(server.baseUrl());
    expectAPIError([&] { client.deleteRelease(uuid(releaseId)); }, APIError::Kind::unauthorized,
                   "You are not authenticated.");

    auto observer = std::make_shared<EventDelegate>(events);
    client.setDelegate(observer);
    // Drops the only owner, so the client must now report a null delegate instead of calling into
    // a dead one.
    observer.reset();
    EXPECT_EQ(client.delegate(), nullptr);
    expectAPIError([&] { client.deleteRelease(uuid(releaseId)); }, APIError::Kind::unauthorized,
                   "You are not authenticated.");
    EXPECT_TRUE(events.empty());
}

// The bodies fail for four different reasons: no JSON at all, a missing member, an object never
// closed, and an id that is no UUID. All come with status 200, so the failure lies in the decoding
// and not in the status.
TEST(APIClientStatus, SuccessThatDoesNotDecodeIsADecodingErrorAndTheLogKeepsTheBodyOut) {
    const std::string secret = "s3cr3t-in-the-body";
    // The inside of an object without its braces, so that a case can close it or leave it open.
    // The second body cuts it before "name" and so holds only the address; the third holds address
    // and secret; the fourth is written apart and holds only the secret.
    const std::string user =
        R"("id":"8A0C9C1E-2B8B-4F7B-9C8E-1D2E3F4A5B6C","email":"a@example.com","name":")" + secret + "\"";
    const std::string bodies[] = {
        "",
        "{" + user.substr(0, user.find(",\"name\"")) + "}", // "name" missing
        "{" + user + ",\"extra\":{}",                       // cut short
        R"({"id":"not-a-uuid","email":"a","name":")" + secret + "\"}",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        LoopbackHttpServer server;
        server.answer("GET", "/v1/users", answer(200, body));
        std::vector<std::string> events;
        auto observer = std::make_shared<EventDelegate>(events);
        APIClient client = makeClient(server.baseUrl(), "token");
        client.setDelegate(observer);

        std::string log;
        {
            // Captures during the call alone. The text is copied out because the lines die with
            // the capture.
            CapturedLog captured;
            expectAPIError([&] { client.getUser(); }, APIError::Kind::decodingError,
                           "There was an error when decoding the response.");
            log = captured.lines;
        }

        EXPECT_THAT(events, ElementsAre("observer: There was an error when decoding the response."));
        // The log gives the size in place of the content: the empty body must show up as "(0
        // bytes)".
        EXPECT_THAT(log,
                    HasSubstr("Decoding failed for /v1/users (" + std::to_string(body.size()) + " bytes)"));
        EXPECT_THAT(log, Not(HasSubstr(secret)));
        EXPECT_THAT(log, Not(HasSubstr("a@example.com")));
    }
}

TEST(APIClientStatus, DecodingFailureLogOmitsTheQuery) {
    LoopbackHttpServer server;
    const std::string appId = "8A0C9C1E-2B8B-4F7B-9C8E-1D2E3F4A5B6C";
    // Registered without a query, although the call below filters by e-mail address.
    server.answer("GET", "/v1/apps/" + appId + "/licenses", answer(200, R"({"not":"a list"})"));
    APIClient client = makeClient(server.baseUrl(), "token");

    std::string log;
    {
        CapturedLog captured;
        expectAPIError([&] { client.fetchLicenses(uuid(appId), {.email = "customer@example.com"}).readable; },
                       APIError::Kind::decodingError, "There was an error when decoding the response.");
        log = captured.lines;
    }

    // The size must follow the path directly, so a query logged between them would break the
    // match. The body {"not":"a list"} is 16 characters long.
    EXPECT_THAT(log, HasSubstr("/v1/apps/" + appId + "/licenses (16 bytes)"));
    // Looks for "customer" alone, since an "@" encoded for the URL would hide the full address
    // from the search.
    EXPECT_THAT(log, Not(HasSubstr("customer")));
}

TEST(APIClientStatus, TransportFailurePassesUnchangedWithoutTheObserver) {
    int port = 0;
    {
        // Takes a port and gives it back at the end of the scope, which leaves a number where
        // nothing should be listening.
        LoopbackHttpServer closed;
        port = closed.port();
    }
    std::vector<std::string> events;
    auto observer = std::make_shared<EventDelegate>(events);
    APIClient client = makeClient("http://127.0.0.1:" + std::to_string(port), "token");
    client.setDelegate(observer);
    try {
        client.getUser();
        ADD_FAILURE() << "a closed port answered";
    } catch (const HttpError& error) {
        // Only HttpError is caught, so a failure rewrapped as an APIError would leave the test
        // body as an uncaught exception and fail it.
        EXPECT_EQ(error.kind(), HttpError::Kind::connection);
    }
    EXPECT_TRUE(events.empty());
}

TEST(APIClientStatus, AnAnswerThatIsNotHttpIsNoResponseWithoutTheObserver) {
    // An SSH greeting: the connection opens and bytes arrive, but no HTTP status line is among
    // them. Unlike the closed port, this ends in an APIError, yet the observer is still not told.
    RawLoopbackServer server("SSH-2.0-OpenSSH_9.2\r\n");
    std::vector<std::string> events;
    auto observer = std::make_shared<EventDelegate>(events);
    APIClient client = makeClient(server.baseUrl(), "token");
    client.setDelegate(observer);
    expectAPIError([&] { client.getUser(); }, APIError::Kind::noResponse, "The server did not respond.");
    EXPECT_TRUE(events.empty());
}

TEST(APIClientStatus, AnAnswerOverTheLimitFailsInTheTransport) {
    LoopbackHttpServer server;
    // One byte over the default limit. Had the blanks been read to the end they would have failed
    // in the decoder, with an APIError that the catch below does not take.
    server.answer("GET", "/v1/users",
                  answer(200, std::string(HttpRequest::defaultMaxResponseBytes + 1, ' ')));
    APIClient client = makeClient(server.baseUrl(), "token");
    try {
        client.getUser();
        ADD_FAILURE() << "an oversized answer was read";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::responseTooLarge);
    }
}
