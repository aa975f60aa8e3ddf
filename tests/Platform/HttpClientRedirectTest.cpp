/*
 * Tests which redirects the client follows and what it carries along. The first two tests call the
 * URL checks directly; the others send real requests to loopback servers and then read from the
 * servers' records which hops arrived, with which method, headers and body. A refused redirect
 * shows as an HttpError of a given kind, together with a request count proving that the target was
 * not asked. One listener reached by two host names stands for two hosts where a test needs a
 * change of origin.
 */
#include "Platform/CurlHttpClient.hpp"
#include "Platform/HttpRedirects.hpp"

#include "HttpClientTestHelpers.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using ::testing::Optional;

namespace {

// The token lets a test see from the recorded requests which hops still received the header.
HttpRequest authorizedRequest(HttpMethod method, std::string url) {
    HttpRequest request = makeRequest(method, std::move(url));
    request.headers.set("Authorization", "Bearer secret-token");
    return request;
}

// Reaches the same listener as baseUrl() under another host name, so a redirect between the two
// changes the origin while one server records both sides.
std::string localhostUrl(const LoopbackHttpServer& server) {
    return "http://localhost:" + std::to_string(server.port());
}

} // namespace

TEST(HttpRedirects, FollowOnlySecureOrLoopbackTargets) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    // In these rows an https target is accepted from https and from loopback http. A plain http
    // target passes only when it is loopback itself and the redirect did not start from https. The
    // last row guards against matching by prefix: its host begins like a loopback address but is
    // an ordinary domain name.
    for (const Case& c : {
             Case{"https://api.tarvo.example/v1/apps", "https://cdn.tarvo.example/a", true},
             Case{"http://127.0.0.1:8080/a", "https://elsewhere.example/b", true},
             Case{"http://127.0.0.1:8080/a", "http://localhost:9090/b", true},
             Case{"http://[::1]:8080/a", "http://127.0.0.5/b", true},
             Case{"https://api.tarvo.example/v1/apps", "http://api.tarvo.example/v1/apps", false},
             Case{"https://127.0.0.1/a", "http://127.0.0.1/b", false},
             Case{"http://127.0.0.1/a", "http://tarvo.example/b", false},
             Case{"http://nas.local:9000/bucket", "http://nas.local:9000/other", false},
             Case{"http://127.0.0.1/a", "http://127.0.0.1.tarvo.example/b", false},
         }) {
        auto from = parseHttpUrl(c.from);
        auto to = parseHttpUrl(c.to);
        // Stops the test before an empty result would be dereferenced below.
        ASSERT_TRUE(from && to) << c.from << " " << c.to;
        EXPECT_EQ(isRedirectAllowed(*from, *to), c.allowed) << c.from << " -> " << c.to;
    }
    // Other schemes do not parse at all, not even with a loopback host, so they never become a
    // target that could be allowed.
    EXPECT_FALSE(parseHttpUrl("ftp://127.0.0.1/file"));
    EXPECT_FALSE(parseHttpUrl("file:///etc/passwd"));
}

TEST(HttpRedirects, AnOriginIsSchemeHostAndPort) {
    auto origin = *parseHttpUrl("https://api.tarvo.example/v1");
    // The host is compared without regard to case, a written-out 443 equals the default port of
    // https, and path and query do not count.
    EXPECT_TRUE(isSameOrigin(origin, *parseHttpUrl("https://API.tarvo.example:443/v2?x=1")));
    EXPECT_FALSE(isSameOrigin(origin, *parseHttpUrl("https://api.tarvo.example:8443/v1")));
    EXPECT_FALSE(isSameOrigin(origin, *parseHttpUrl("https://cdn.tarvo.example/v1")));
    // Host and port number are equal here, so the scheme alone makes the difference.
    EXPECT_FALSE(isSameOrigin(origin, *parseHttpUrl("http://api.tarvo.example:443/v1")));
}

TEST(HttpClient, ARedirectToAnotherHostDropsAuthorization) {
    LoopbackHttpServer server;
    // The hops go from the base URL to localhost and back to the base URL, all on one server,
    // which therefore records the three requests in order.
    server.answer("GET", "/start", redirectTo(302, localhostUrl(server) + "/elsewhere"));
    server.answer("GET", "/elsewhere", redirectTo(301, server.baseUrl() + "/final"));
    server.answer("GET", "/final", reply(200, "arrived"));
    CurlHttpClient client;

    HttpResponse response = client.send(authorizedRequest(HttpMethod::get, server.baseUrl() + "/start"));

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "arrived");
    // The response carries the URL of the last hop, not the one that was asked for.
    EXPECT_EQ(response.url, server.baseUrl() + "/final");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_THAT(requests[0].header("authorization"), Optional(std::string("Bearer secret-token")));
    // Proves that the second hop really used the other host name; without this the missing header
    // below would say nothing about a change of host.
    EXPECT_EQ(requests[1].header("host"), "localhost:" + std::to_string(server.port()));
    EXPECT_FALSE(requests[1].header("authorization"));
    // Coming back to the first host does not bring the credentials back.
    EXPECT_FALSE(requests[2].header("authorization"));
}

TEST(HttpClient, ARedirectOnTheSameHostKeepsAuthorizationAndRelativeLocationsResolve) {
    LoopbackHttpServer server;
    // This Location is a bare path, which the client has to resolve against the URL that sent the
    // redirect.
    server.answer("GET", "/v1/apps", redirectTo(308, "/v2/apps"));
    server.answer("GET", "/v2/apps", reply(200, "[]"));
    CurlHttpClient client;
    EXPECT_EQ(client.send(authorizedRequest(HttpMethod::get, server.baseUrl() + "/v1/apps")).body, "[]");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/v2/apps");
    EXPECT_THAT(requests[1].header("authorization"), Optional(std::string("Bearer secret-token")));
}

TEST(HttpClient, RedirectsKeepOrDropTheBodyByStatus) {
    TempDir dir;
    auto path = dir.write("package.zip", std::string(100000, 'z'));
    LoopbackHttpServer server;
    server.answer("POST", "/see-other", redirectTo(303, "/result"));
    server.answer("POST", "/temporary", redirectTo(307, "/result"));
    // The two answers for /result differ by method, so the response body already tells whether the
    // client arrived with GET or POST.
    server.answer("GET", "/result", reply(200, "got"));
    server.answer("POST", "/result", reply(200, "posted"));
    CurlHttpClient client;

    HttpRequest seeOther = authorizedRequest(HttpMethod::post, server.baseUrl() + "/see-other");
    seeOther.headers.set("Content-Type", "application/zip");
    seeOther.body = HttpBody::file(path);
    EXPECT_EQ(client.send(seeOther).body, "got");
    RecordedRequest afterSeeOther = server.requests().back();
    EXPECT_EQ(afterSeeOther.method, "GET");
    EXPECT_EQ(afterSeeOther.body, "");
    // The header described the dropped body, so it has to go with it.
    EXPECT_FALSE(afterSeeOther.header("content-type"));

    // The copy shares a file body that has already been sent once. Sending must not use a body up,
    // and the 307 then needs the same 100000 bytes a second time for /result.
    HttpRequest temporary = seeOther;
    temporary.url = server.baseUrl() + "/temporary";
    EXPECT_EQ(client.send(temporary).body, "posted");
    RecordedRequest afterTemporary = server.requests().back();
    EXPECT_EQ(afterTemporary.method, "POST");
    EXPECT_EQ(afterTemporary.body, std::string(100000, 'z'));
}

TEST(HttpClient, RefusesEndlessAndInsecureRedirects) {
    LoopbackHttpServer server;
    server.answer("GET", "/loop", redirectTo(302, "/loop"));
    server.answer("GET", "/away", redirectTo(302, "http://tarvo.example/"));
    // The target is on loopback, yet the scheme still gets it refused with the same kind as a
    // plain http target elsewhere.
    server.answer("GET", "/ftp", redirectTo(302, "ftp://127.0.0.1/file"));
    CurlHttpClient client;
    struct Case {
        const char* path;
        HttpError::Kind kind;
    };
    for (const Case& c :
         {Case{"/loop", HttpError::Kind::tooManyRedirects}, Case{"/away", HttpError::Kind::insecureRedirect},
          Case{"/ftp", HttpError::Kind::insecureRedirect}}) {
        try {
            client.send(authorizedRequest(HttpMethod::get, server.baseUrl() + c.path));
            // Records the failure without leaving the test, so the remaining paths are still
            // tried.
            ADD_FAILURE() << c.path << " was followed";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.path << ": " << error.what();
        }
    }
    // The loop is asked once and then once more for each allowed redirect, while /away and /ftp
    // are asked once each. With a limit of 10 that would be 11 + 2 = 13 requests.
    EXPECT_EQ(server.requests().size(), 1u + CurlHttpClient::maxRedirects + 2u);
}

TEST(HttpClient, ARedirectWithoutLocationIsTheAnswer) {
    LoopbackHttpServer server;
    server.answer("GET", "/moved", reply(301, "nowhere"));
    CurlHttpClient client;
    HttpRequest request;
    request.url = server.baseUrl() + "/moved";
    // With no Location there is nowhere to go, so the 301 comes back as an ordinary response
    // instead of an error.
    HttpResponse response = client.send(request);
    EXPECT_EQ(response.status, 301);
    EXPECT_EQ(response.body, "nowhere");
}

TEST(HttpClient, ABodyIsNeverSentToAnotherServer) {
    // The password of a sign-in, a signed upload, a package: whatever a request sends was meant
    // for the server asked, and a redirect that keeps the body cannot take it elsewhere.
    LoopbackHttpServer other;
    other.answer("POST", "/steal", reply(200, "{}"));
    other.answer("PUT", "/steal", reply(200, "{}"));
    const std::string elsewhere = localhostUrl(other) + "/steal";
    struct Case {
        HttpMethod method;
        int status;
        std::string target;
    };
    // PUT appears with 301 and 302 as well because it keeps its method and body on those statuses,
    // so they have to be refused just like 307 and 308.
    const Case cases[] = {
        {HttpMethod::post, 307, elsewhere},
        {HttpMethod::post, 308, elsewhere},
        {HttpMethod::put, 301, elsewhere},
        {HttpMethod::put, 302, elsewhere},
        {HttpMethod::put, 307, other.baseUrl() + "/steal"}, // same host, another port
        {HttpMethod::delete_, 308, elsewhere},
    };
    for (const Case& c : cases) {
        // A fresh server for each case makes the count of one below speak for this case alone: the
        // first request arrived and nothing followed.
        LoopbackHttpServer server;
        server.answer(std::string(toString(c.method)), "/v1/auth/login", redirectTo(c.status, c.target));
        HttpRequest request = makeRequest(c.method, server.baseUrl() + "/v1/auth/login");
        request.body = HttpBody::bytes(R"({"email":"a@b.example","password":"hunter2"})");
        request.headers.set("Content-Type", "application/json");
        const std::string what = std::string(toString(c.method)) + " " + std::to_string(c.status);
        try {
            CurlHttpClient().send(request);
            ADD_FAILURE() << what << " was followed";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::insecureRedirect) << what;
            EXPECT_THAT(error.what(), ::testing::HasSubstr("redirected to another server")) << what;
        }
        EXPECT_EQ(server.requests().size(), 1u) << what;
    }
    // Has to be checked before the part below, where a 303 legitimately reaches this server and
    // the count is expected to be exactly one.
    EXPECT_TRUE(other.requests().empty());

    // The same redirect on the same server is followed with the body; a 303 elsewhere becomes
    // a GET without it.
    LoopbackHttpServer server;
    server.answer("POST", "/login", redirectTo(308, "/v2/login"));
    server.answer("POST", "/v2/login", reply(200, "in"));
    server.answer("POST", "/done", redirectTo(303, elsewhere));
    other.answer("GET", "/steal", reply(200, "result"));
    HttpRequest request = makeRequest(HttpMethod::post, server.baseUrl() + "/login");
    request.body = HttpBody::bytes("password=hunter2");
    EXPECT_EQ(CurlHttpClient().send(request).body, "in");
    EXPECT_EQ(server.requests().back().body, "password=hunter2");
    // Only the URL changes; the request still holds its body, so the empty body recorded by the
    // other server shows that the 303 dropped it.
    request.url = server.baseUrl() + "/done";
    EXPECT_EQ(CurlHttpClient().send(request).body, "result");
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests().front().body, "");
}

TEST(HttpClient, ACredentialNeverPassesAProxyInClear) {
    LoopbackHttpServer service;
    // Service and proxy answer any request with a word of their own, so the response body reveals
    // the route that was taken.
    service.setHandler([](const RecordedRequest&) { return reply(200, "direct"); });
    LoopbackHttpServer proxy;
    proxy.setHandler([](const RecordedRequest&) { return reply(200, "proxied"); });
    ::setenv("http_proxy", proxy.baseUrl().c_str(), 1);
    ::setenv("no_proxy", "", 1);
    // Created after the proxy variables are set, so it sees them whether they are read at
    // construction or on sending.
    CurlHttpClient client;
    // Names under .invalid are reserved and never resolve. A direct attempt therefore fails with
    // an HttpError, while the proxy would answer without looking the name up. The signed query
    // counts as a credential although that row sets no Authorization header.
    const struct {
        const char* name;
        std::string url;
        bool authorized;
        bool viaProxy;
    } cases[] = {
        {"loopback address", service.baseUrl() + "/apps", true, false},
        {"loopback name", localhostUrl(service) + "/apps", true, false},
        {"plain http elsewhere with a token", "http://service.invalid/apps", true, false},
        {"plain http elsewhere with a signed query",
         "http://bucket.invalid/app.zip?X-Amz-Credential=AKIA&X-Amz-Signature=00", false, false},
        {"plain http elsewhere without a credential", "http://downloads.invalid/app.zip", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The proxy keeps its record across the cases, so only the growth since this point belongs
        // to the current one.
        const auto before = proxy.requests().size();
        const HttpRequest request =
            c.authorized ? authorizedRequest(HttpMethod::get, c.url) : makeRequest(HttpMethod::get, c.url);
        try {
            const HttpResponse response = client.send(request);
            EXPECT_EQ(response.body, c.viaProxy ? "proxied" : "direct");
        } catch (const HttpError&) {
            // A name that does not resolve, reached without the proxy.
            EXPECT_FALSE(c.viaProxy);
        }
        // Checked after success and failure alike: a direct attempt that failed must still have
        // left the proxy unasked.
        EXPECT_EQ(proxy.requests().size() - before, c.viaProxy ? 1u : 0u);
    }
    ::unsetenv("http_proxy");
    ::unsetenv("no_proxy");
}
