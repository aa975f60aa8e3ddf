// The fake service refuses what a careful server would, so a wrong member name or form in one of
// the client's request records cannot pass the endpoint tests unnoticed.

#include "APITestSupport.hpp"
#include "Platform/CurlHttpClient.hpp"
#include "Platform/Json.hpp"
#include "TarvoAPI/ReleaseRecords.hpp"
#include "support/FakeService.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using ::testing::HasSubstr;

namespace {

// Sends hand-written JSON through the HTTP client directly, since APIClient's own records could
// not produce most of these mistakes. The members are built in order and depend on it: the account
// needs the service, and the app needs the account's id.
struct Raw {
    FakeService service;
    FakeService::Account account = service.addUser("dev@example.com", "pw", "Dev");
    std::string appId = service.addApp(account.id, "Demo", "com.example.Demo")["id"];
    CurlHttpClient http;

    // With no body, neither a content type nor a body is set, as the GET tests need. The account's
    // token goes along in either case, even to the login endpoint.
    HttpResponse send(HttpMethod method, const std::string& path, const std::optional<std::string>& body) {
        HttpRequest request;
        request.method = method;
        request.url = service.baseUrl() + path;
        request.headers.set("Authorization", "Bearer " + account.token);
        if (body) {
            request.headers.set("Content-Type", "application/json");
            request.body = HttpBody::bytes(*body);
        }
        return http.send(request);
    }

    // Creates a new product on each call, so a test calls it once and keeps the id. Turning a
    // missing id into a string throws, so a refused creation stops the test here instead of
    // passing on an empty id.
    std::string productId() {
        auto answer = send(HttpMethod::post, "/v1/apps/" + appId + "/products",
                           R"({"name":"Pro","identifier":"pro","deviceLimit":2})");
        return nlohmann::json::parse(answer.body)["id"];
    }
    std::string releaseId() {
        auto answer = send(HttpMethod::post, "/v1/releases", createRelease(""));
        return nlohmann::json::parse(answer.body)["id"];
    }
    // A complete, acceptable creation body with room for one more member. The extra text goes in
    // just before the closing brace, so it must be empty or begin with a comma, as in
    // ,"channel":null.
    std::string createRelease(const std::string& extra) const {
        return R"({"title":"1.0","bundleVersion":1,"bundleVersionString":"1.0","releaseNotes":"",)"
               R"("minimumSystemVersion":"14.0","fileSize":10,"signature":"c2ln","isPublished":true,)"
               R"("isPhasedRollout":false,"isCritical":false,"appID":")" +
               appId + "\"" + extra + "}";
    }
};

/// The message of a refusal, or a note of what came instead.
std::string refusal(const HttpResponse& answer) {
    // The status and body stand in for the message, so a failed match shows what the service
    // really answered.
    if (answer.status != 400)
        return "status " + std::to_string(answer.status) + ": " + answer.body;
    return nlohmann::json::parse(answer.body).value("message", "");
}

} // namespace

// Each row breaks one rule in an otherwise acceptable body, and the refusal must name both the
// member and the complaint. The product and release are created first because some paths need ids
// that exist.
TEST(StrictFakeService, RefusesUnknownNullWronglyTypedAndMisdatedMembersNamingThem) {
    Raw raw;
    const std::string product = raw.productId();
    const std::string release = raw.releaseId();
    const std::string licenses = "/v1/apps/" + raw.appId + "/products/" + product + "/licenses";
    struct Case {
        std::string path;
        std::string body;
        std::string member;
        std::string complaint;
    };
    // The date rows go beyond plain nonsense: 30 February has the right shape but is no calendar
    // day, and the +01:00 offset is refused although ISO 8601 knows it, because the client's form
    // ends in Z. In the scopes row one number among the strings is enough to make the list wrongly
    // typed.
    const std::vector<Case> cases{
        {"/v1/releases", raw.createRelease(R"(,"isPublised":true)"), "isPublised", "Unknown member"},
        {"/v1/releases", raw.createRelease(R"(,"channel":null)"), "channel", "is null"},
        {"/v1/releases/" + release, R"({"id":")" + release + R"(","bundleVersion":"7"})", "bundleVersion",
         "wrong type"},
        {"/v1/apps/" + raw.appId, R"({"id":")" + raw.appId + R"(","stripeManagedPayments":"yes"})",
         "stripeManagedPayments", "wrong type"},
        {"/v1/apps/" + raw.appId, R"({"id":")" + raw.appId + R"(","customDomain":null})", "customDomain",
         "is null"},
        {"/v1/users", R"({"name":"A","nickname":"a"})", "nickname", "Unknown member"},
        {"/v1/api-keys", R"({"name":"ci","scopes":["release"],"expiresAt":"next week"})", "expiresAt",
         "not an ISO 8601 date"},
        {"/v1/api-keys", R"({"name":"ci","scopes":["release",1]})", "scopes", "wrong type"},
        {licenses, R"({"expiresAt":"2027-02-30T00:00:00Z"})", "expiresAt", "not an ISO 8601 date"},
        {licenses, R"({"expiresAt":"2027-01-05T10:00:00+01:00"})", "expiresAt", "not an ISO 8601 date"},
        {licenses, R"({"customerEmail":"a@example.com","sendMail":true})", "sendMail", "Unknown member"},
        {"/v1/apps/" + raw.appId + "/products/" + product, R"({"durationInSeconds":1.5})",
         "durationInSeconds", "wrong type"},
        {"/v1/users/login", R"({"email":"dev@example.com"})", "password", "is missing"},
    };
    for (const Case& c : cases) {
        std::string message = refusal(raw.send(HttpMethod::post, c.path, c.body));
        // Searches for the name with its quotes, so a longer name that merely contains it does not
        // count.
        EXPECT_THAT(message, HasSubstr("\"" + c.member + "\"")) << c.path << " " << c.body;
        EXPECT_THAT(message, HasSubstr(c.complaint)) << c.path << " " << c.body;
    }

    // A well-formed date in the client's form is taken.
    EXPECT_EQ(raw.send(HttpMethod::post, licenses, R"({"expiresAt":"2028-02-29T23:59:59Z"})").status, 200);
}

TEST(StrictFakeService, RefusesQueryItemsTheEndpointDoesNotTake) {
    Raw raw;
    const std::string product = raw.productId();
    // The page item is one the endpoint takes, as the last request here shows, so the refusal has
    // to single out the other one. The empty braces mean no body.
    EXPECT_THAT(
        refusal(raw.send(HttpMethod::get, "/v1/apps/" + raw.appId + "/licenses?page=1&state=active", {})),
        HasSubstr("\"state\""));
    EXPECT_THAT(refusal(raw.send(HttpMethod::get, "/v1/users/apps?all=1", {})), HasSubstr("\"all\""));
    EXPECT_THAT(
        refusal(raw.send(
            HttpMethod::get,
            "/v1/apps/" + raw.appId + "/products/" + product + "/validate-stripe?stripeProduct=prod_1", {})),
        HasSubstr("\"stripeProduct\""));
    // The order of the items the endpoint does take is free.
    EXPECT_EQ(raw.send(HttpMethod::get,
                       "/v1/apps/" + raw.appId + "/licenses?page=1&productId=" + product + "&email=a", {})
                  .status,
              200);
}

namespace {

/// The release update record as it would be with one member name mistyped: the kind of slip the
/// strict fake exists to catch.
struct MisspelledUpdateReleaseRequest {
    UpdateReleaseRequest fields;
};

// Lets the real record write itself and then moves one value to the wrong name, so the two bodies
// differ in that key alone. If isPublished was not written, nothing is renamed and the body stays
// correct.
void to_json(Json& out, const MisspelledUpdateReleaseRequest& request) {
    to_json(out, request.fields);
    if (out.contains("isPublished")) {
        // The value is copied before the erase, which would otherwise take it away.
        out["isPublised"] = out["isPublished"];
        out.erase("isPublished");
    }
}

} // namespace

TEST(StrictFakeService, CatchesAMisspelledMemberThatTheRealRecordGetsRight) {
    Raw raw;
    const std::string release = raw.releaseId();
    // isPublished has to be set here, even to false: without it the misspelled record would equal
    // the right one and be accepted.
    UpdateReleaseRequest fields{.id = *Uuid::parse(release), .isPublished = false};

    // The correct record goes first and is accepted, which pins the refusal below on the member's
    // name and not on the id, the path or the token.
    Json right = fields;
    EXPECT_EQ(raw.send(HttpMethod::post, "/v1/releases/" + release, right.dump()).status, 200);

    Json misspelled = MisspelledUpdateReleaseRequest{fields};
    EXPECT_THAT(refusal(raw.send(HttpMethod::post, "/v1/releases/" + release, misspelled.dump())),
                HasSubstr("Unknown member \"isPublised\""));
}
