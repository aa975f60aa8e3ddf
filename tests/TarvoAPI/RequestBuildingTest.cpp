/*
 * Checks what APIClient puts on the wire: token header, path, body headers, time limits and
 * behaviour on redirects. Most tests point a client at a loopback server, make calls and read the
 * recorded requests; the one on time limits looks at the requests kept by a RecordingHttpClient.
 * The answers matter only as far as a call needs one to finish. Requests that would expose the
 * token must be refused with UnsafeRequestError before anything is sent.
 */
#include "APITestSupport.hpp"
#include "TarvoAPI/UnsafeRequestError.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using ::testing::Optional;

namespace {

const std::string userJson =
    R"({"id":"8a0c9c1e-2b8b-4f7b-9c8e-1d2e3f4a5b6c","email":"a@example.com","name":"A"})";

CannedResponse ok(std::string body = {}) {
    CannedResponse response;
    response.body = std::move(body);
    return response;
}

/// A server that answers every request with 200 and `body`.
void answerAll(LoopbackHttpServer& server, std::string body) {
    server.setHandler([body](const RecordedRequest&) { return std::optional(ok(body)); });
}

} // namespace

TEST(APIClientRequest, BearerHeaderFollowsTheTokenAsItIsAtEachRequest) {
    LoopbackHttpServer server;
    answerAll(server, userJson);
    // The test keeps its own pointer to the token the client uses, so each set below takes effect
    // on the next request without a new client.
    auto token = std::make_shared<FixedToken>(std::nullopt);
    APIClient client(*Url::parse(server.baseUrl()), token);

    client.getUser();
    // The blank and the signs "/+=" go into the header as they are; the encoding used for paths
    // and queries does not apply here.
    token->set("tok en/+=");
    client.getUser();
    token->set("");
    client.getUser();

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // No token means no header at all, which is different from the empty token checked below.
    EXPECT_EQ(requests[0].header("authorization"), std::nullopt);
    EXPECT_THAT(requests[1].header("authorization"), Optional(std::string("Bearer tok en/+=")));
    // An empty token is still a token: "Bearer " alone (the server trims the trailing blank).
    EXPECT_THAT(requests[2].header("authorization"), Optional(std::string("Bearer")));
}

TEST(APIClientRequest, RefusesToExposeTheTokenBeforeSendingAnything) {
    LoopbackHttpServer server;
    answerAll(server, userJson);
    // A line break in a header value could start a header of its own, so control characters are
    // refused altogether, DEL included. The explicit length 8 keeps the NUL and what follows it;
    // without it the string would end at "nul".
    for (const std::string& bad : {std::string("line\nbreak"), std::string("tab\there"),
                                   std::string("nul\0byte", 8), std::string("del\x7f"), std::string("\r")}) {
        APIClient client = makeClient(server.baseUrl(), bad);
        try {
            client.getUser();
            ADD_FAILURE() << "sent a token with a control character";
        } catch (const UnsafeRequestError& error) {
            EXPECT_EQ(error.kind(), UnsafeRequestError::Kind::malformedToken);
        }
    }
    for (const char* address : {"http://api.tarvo.example", "http://10.0.0.1:8080", "ftp://127.0.0.1"}) {
        SCOPED_TRACE(address);
        APIClient client = makeClient(address, "token");
        try {
            client.getUser();
            ADD_FAILURE() << "sent to an insecure address";
        } catch (const UnsafeRequestError& error) {
            EXPECT_EQ(error.kind(), UnsafeRequestError::Kind::insecureServiceAddress);
            EXPECT_THAT(error.what(), ::testing::HasSubstr(address));
        }
    }
    // This speaks for the token cases only, since the addresses above do not lead to this server;
    // for them the exception is the evidence.
    EXPECT_TRUE(server.requests().empty());
}

TEST(APIClientRequest, PathsGoBehindTheBaseUrlsOwnPathWithDataEncodedAsOneSegment) {
    LoopbackHttpServer server;
    answerAll(server, "[]");
    struct Case {
        std::string base;
        std::string bundleIdentifier;
        std::string target;
    };
    // A base with a closing slash gives no double slash, a path of its own is kept in front, and
    // its query and fragment are dropped. Identifiers are encoded byte by byte, so "é" becomes
    // %C3%A9. Dots are encoded when they are the whole segment, because "/v1/apps/../details"
    // could be resolved to "/v1/details".
    const Case cases[] = {
        {server.baseUrl(), "com.example.App", "/v1/apps/com.example.App/details"},
        {server.baseUrl() + "/", "com.example.App", "/v1/apps/com.example.App/details"},
        {server.baseUrl() + "/api/", "com.example.App", "/api/v1/apps/com.example.App/details"},
        {server.baseUrl() + "/api?x=1#top", "com.example.App", "/api/v1/apps/com.example.App/details"},
        {server.baseUrl(), "a/b c+d?e#f%", "/v1/apps/a%2Fb%20c%2Bd%3Fe%23f%25/details"},
        {server.baseUrl(), "..", "/v1/apps/%2E%2E/details"},
        {server.baseUrl(), ".", "/v1/apps/%2E/details"},
        {server.baseUrl(), "caf\xC3\xA9", "/v1/apps/caf%C3%A9/details"},
    };
    for (const Case& c : cases) {
        APIClient client = makeClient(c.base, "token");
        try {
            client.fetchApp(c.bundleIdentifier);
        } catch (const APIError&) {
            // "[]" is no app; only the request line matters here.
        }
        // All cases share one server, so the latest request is the one that belongs to this case.
        EXPECT_EQ(server.requests().back().target, c.target) << c.bundleIdentifier;
    }
}

TEST(APIClientRequest, BodiesCarryTheirLengthAndTypeAndABarePostCarriesNeither) {
    LoopbackHttpServer server;
    server.answer("POST", "/v1/users", ok(userJson));
    server.answer("POST", "/v1/users/logout", CannedResponse{204, "", "", {}, {}, {}});
    APIClient client = makeClient(server.baseUrl(), "token");

    // An empty name is still a name that was given, so it is sent and not left out of the body.
    client.updateUser({.name = ""});
    client.logout();

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"name":""})");
    EXPECT_THAT(requests[0].header("content-type"), Optional(std::string("application/json")));
    // The length is compared with the body as received, so it holds whatever the encoder writes.
    EXPECT_THAT(requests[0].header("content-length"), Optional(std::to_string(requests[0].body.size())));
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].header("content-type"), std::nullopt);
    // A zero length is what HTTP asks of a POST without content; anything else would be a body.
    EXPECT_THAT(requests[1].header("content-length").value_or("0"), "0");
}

TEST(APIClientRequest, OnlyThePackageUploadHasNoDeadline) {
    LoopbackHttpServer server;
    answerAll(server, "{}");
    // Shared with the client so that the test can look at the time limits, which never reach the
    // server and so cannot be checked there.
    auto http = std::make_shared<RecordingHttpClient>();
    APIClient client = makeClient(server.baseUrl(), "token", http);
    const Uuid id = uuid("8A0C9C1E-2B8B-4F7B-9C8E-1D2E3F4A5B6C");
    // The answer "{}" does not suit every call made here, and an APIError over it is of no
    // interest. Errors of other types still fail the test.
    auto ignoring = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const APIError&) {
        }
    };
    // The file is read by the two uploads, so the folder has to stay in scope until they are done.
    TempDir folder;
    const auto package = folder.write("Demo.zip", "package");
    ignoring([&] { client.uploadBinary(package, id); });
    ignoring([&] { client.uploadAppIcon(package, id); });
    ignoring([&] { client.createRelease({}); });
    ignoring([&] { client.deleteRelease(id); });

    // One request for each call, in the order of the calls, so index 0 is the package upload and 1
    // to 3 are the ordinary requests.
    ASSERT_EQ(http->sent.size(), 4u);
    EXPECT_EQ(http->sent[0].deadline, std::nullopt) << "as long as the package keeps moving";
    EXPECT_EQ(http->sent[0].answerTimeout, std::chrono::seconds(600)) << "the service checks it first";
    // The icon is uploaded from the same file but keeps the ordinary deadline, so the exception
    // belongs to the package call and not to uploads in general.
    for (std::size_t i = 1; i < http->sent.size(); ++i) {
        EXPECT_EQ(http->sent[i].deadline, std::chrono::seconds(30)) << http->sent[i].url;
        EXPECT_EQ(http->sent[i].answerTimeout, std::nullopt) << http->sent[i].url;
    }
    for (const auto& sent : http->sent)
        EXPECT_EQ(sent.timeout, std::chrono::seconds(60)) << "the stall limit " << sent.url;
}

TEST(APIClientRequest, RedirectsToAnotherHostLoseTheToken) {
    LoopbackHttpServer elsewhere;
    elsewhere.answer("GET", "/v1/users", ok(userJson));
    LoopbackHttpServer service;
    // Status 307 keeps the method, so the second server must have an answer for GET on the same
    // path.
    CannedResponse moved{307, "", "", {{"Location", elsewhere.baseUrl() + "/v1/users"}}, {}};
    service.answer("GET", "/v1/users", moved);
    APIClient client = makeClient(service.baseUrl(), "token");

    // The name can only come from the second server, so the redirect was followed. The checks
    // below then show that the first request carried the token and the second did not.
    EXPECT_EQ(client.getUser().name, "A");

    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_THAT(service.requests()[0].header("authorization"), Optional(std::string("Bearer token")));
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_EQ(elsewhere.requests()[0].header("authorization"), std::nullopt);
}
