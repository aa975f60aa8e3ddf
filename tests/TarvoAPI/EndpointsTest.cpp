// Every endpoint against the fake service over loopback HTTP.

#include "APITestSupport.hpp"
#include "support/FakeService.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using ::testing::ElementsAre;
using ::testing::Optional;

namespace {

// A service with one user and a client that carries this user's token. The member order matters:
// members are initialised as declared, so the account needs the service before it and the client
// needs both. The service is also destroyed last, after the client that talks to it.
struct SignedIn {
    FakeService service;
    FakeService::Account account = service.addUser("dev@example.com", "old password", "Dev");
    APIClient client = makeClient(service.baseUrl(), account.token);

    /// An app of the signed-in user, made on the service's side.
    Uuid demoApp() { return uuid(service.addApp(account.id, "Demo", "com.example.Demo")["id"]); }
};

} // namespace

TEST(APIClientEndpoints, Account) {
    FakeService service;
    // Kept by the test, so that the token can change while the client stays the same.
    auto token = std::make_shared<FixedToken>(std::nullopt);
    APIClient client(*Url::parse(service.baseUrl()), token);

    AuthResponse registered =
        client.registerUser({.email = "new@example.com", .password = SecretText("pw 1"), .name = "New"});
    EXPECT_EQ(registered.user.email, "new@example.com");
    EXPECT_EQ(registered.user.name, "New");
    EXPECT_FALSE(registered.token.empty());
    // The text comes from the service's answer, not from a fixed phrase of the client.
    expectAPIError([&] { client.login({.email = "new@example.com", .password = SecretText("wrong")}); },
                   APIError::Kind::unauthorized, "Invalid e-mail address or password.");
    // Registering returned a token, but the client does not adopt it: requests stay unsigned until
    // the provider holds one.
    expectAPIError([&] { client.getUser(); }, APIError::Kind::unauthorized,
                   "Missing or invalid bearer token.");

    AuthResponse signedIn = client.login({.email = "new@example.com", .password = SecretText("pw 1")});
    EXPECT_EQ(signedIn.user, registered.user);
    // The client was built before this token existed, so the next call succeeds only because the
    // provider is asked again.
    token->set(signedIn.token.reveal());
    EXPECT_EQ(client.getUser(), registered.user);
    EXPECT_EQ(client.updateUser({.name = "Renamed"}).name, "Renamed");
    EXPECT_EQ(client.getUser().name, "Renamed");

    client.changePassword(SecretText("pw 1"), SecretText("pw 2"));
    // Looks at the service's own record, since a call that returns without an error would not
    // prove the change.
    EXPECT_THAT(service.passwordOf("new@example.com"), Optional(std::string("pw 2")));
    // "pw 1" was replaced just above. The wrong current password is a bad request, not
    // unauthorized, because the bearer token itself is still good.
    expectAPIError([&] { client.changePassword(SecretText("pw 1"), SecretText("pw 3")); },
                   APIError::Kind::badRequest, "The current password is not correct.");
    client.requestPasswordReset("new@example.com");

    client.logout();
    // The provider still holds the old token, as nothing has called set() since. The refusal
    // therefore shows that logging out ended the session at the service.
    expectAPIError([&] { client.getUser(); }, APIError::Kind::unauthorized,
                   "Missing or invalid bearer token.");
}

TEST(APIClientEndpoints, PasswordOperationsSucceedOnAnEmptySuccessAnswer) {
    SignedIn s;
    // failWith() also takes success codes. Here it gives 200 and 204 without a body, and the
    // client must not try to decode what is absent.
    s.service.failWith("POST", "/v1/users/password/reset/request", 200);
    s.service.failWith("POST", "/v1/users/password/change", 204);
    s.client.requestPasswordReset("dev@example.com");
    s.client.changePassword(SecretText("old password"), SecretText("new"));
    auto requests = s.service.requests();
    // The user was added directly on the service, not over HTTP, so just the two client calls are
    // recorded.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, R"({"email":"dev@example.com"})");
    EXPECT_EQ(requests[1].body, R"({"currentPassword":"old password","newPassword":"new"})");
}

TEST(APIClientEndpoints, Apps) {
    SignedIn s;
    EXPECT_TRUE(s.client.fetchUsersApps().readable.empty());
    AppResponse created = s.client.createApp(
        {.name = "Demo", .bundleIdentifier = "com.example.Demo", .edDSAPublicKey = "cHVibGlj"});
    EXPECT_EQ(created.name, "Demo");
    EXPECT_THAT(created.edDSAPublicKey, Optional(std::string("cHVibGlj")));
    EXPECT_TRUE(created.releases.empty());
    // A second app, so that the list below can show more than one entry.
    s.client.createApp(
        {.name = "Other", .bundleIdentifier = "com.example.Other", .edDSAPublicKey = "b3RoZXI="});
    // The public key is left out here, and the taken bundle identifier is what gets reported. The
    // service's sentence gains the code, as client errors do.
    expectAPIError([&] { s.client.createApp({.name = "Again", .bundleIdentifier = "com.example.Demo"}); },
                   APIError::Kind::clientError, "An app with this bundle identifier already exists. (409)");

    // A partial update: fields that are not set are left out of the request, and the service keeps
    // their values.
    AppResponse updated = s.client.updateApp({.id = created.id,
                                              .fullReleaseNotesURL = Url::parse("https://example.com/notes"),
                                              .customDomain = "updates.example.com",
                                              .stripeSecretKey = SecretText("sk_test"),
                                              .stripeManagedPayments = false});
    EXPECT_THAT(updated.customDomain, Optional(std::string("updates.example.com")));
    EXPECT_EQ(updated.stripeSecretKey, std::optional(SecretText("sk_test")));
    EXPECT_EQ(updated.fullReleaseNotesURL->text(), "https://example.com/notes");
    EXPECT_EQ(s.service.requests().back().target, "/v1/apps/" + created.id.toString());
    AppResponse onlyId = s.client.updateApp({.id = created.id});
    // With just the id set, the body holds the id and no nulls for the rest. A null could be taken
    // as a wish to clear a field; the equal answer shows that nothing was.
    EXPECT_EQ(s.service.requests().back().body, R"({"id":")" + created.id.toString() + "\"}");
    EXPECT_EQ(onlyId, updated);

    EXPECT_EQ(s.client.fetchApp("com.example.Demo"), updated);
    auto apps = s.client.fetchUsersApps().readable;
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].bundleIdentifier, "com.example.Demo");
    EXPECT_EQ(apps[1].bundleIdentifier, "com.example.Other");

    // The second date is in another format on purpose. Dates are passed on as text, so an unusual
    // one neither fails the decoding nor drops its day.
    s.service.setDownloads(
        created.id.toString(),
        FakeService::Json::parse(
            R"([{"date":"2026-12-19","downloads":4},{"date":"20.12.2026","downloads":6}])"));
    DownloadsResponse downloads = s.client.fetchDownloads(created.id);
    // The sum of the days: 4 + 6.
    EXPECT_EQ(downloads.total, 10);
    EXPECT_THAT(downloads.daily, ElementsAre(DownloadsResponse::DailyDownloads{"2026-12-19", 4},
                                             DownloadsResponse::DailyDownloads{"20.12.2026", 6}));

    s.client.deleteApp(created.id);
    expectAPIError([&] { s.client.fetchApp("com.example.Demo"); }, APIError::Kind::notFound,
                   "App not found.");
    expectAPIError([&] { s.client.deleteApp(created.id); }, APIError::Kind::notFound, "App not found.");
}

TEST(APIClientEndpoints, Releases) {
    SignedIn s;
    const Uuid appId = s.demoApp();
    // Kept in a variable because the end of the test sends it again with another app.
    CreateReleaseRequest request{.title = "Demo 2.0",
                                 .bundleVersion = 20,
                                 .bundleVersionString = "2.0",
                                 .releaseNotes = "",
                                 .minimumSystemVersion = "14.0",
                                 .fileSize = 1234,
                                 .signature = "c2lnbmF0dXJl",
                                 .isPublished = false,
                                 .isPhasedRollout = true,
                                 .appID = appId};

    ReleaseResponse created = s.client.createRelease(request);
    EXPECT_EQ(s.service.requests().back().target, "/v1/releases");
    EXPECT_EQ(created.title, "Demo 2.0");
    EXPECT_EQ(created.bundleVersion, 20);
    EXPECT_EQ(created.fileSize, 1234);
    EXPECT_TRUE(created.isPhasedRollout);
    EXPECT_EQ(created.channel, std::nullopt);
    // The request has no such field; the service sets the time.
    EXPECT_TRUE(created.createdAt.has_value());

    ReleaseResponse updated = s.client.updateRelease(
        {.id = created.id, .channel = "beta", .isCritical = true, .isPublished = true});
    EXPECT_THAT(updated.channel, Optional(std::string("beta")));
    EXPECT_TRUE(updated.isCritical && updated.isPublished);
    // The title was not part of the update and must survive it.
    EXPECT_EQ(updated.title, "Demo 2.0");
    // Compares the whole release as seen through the app endpoint, so both endpoints must decode
    // it alike.
    EXPECT_EQ(s.client.fetchApp("com.example.Demo").releases, std::vector{updated});

    s.client.deleteRelease(created.id);
    EXPECT_TRUE(s.client.fetchApp("com.example.Demo").releases.empty());
    expectAPIError([&] { s.client.deleteRelease(created.id); }, APIError::Kind::notFound,
                   "Release not found.");
    // A well-formed id that belongs to no app. The rest of the request was accepted before, so the
    // id alone causes the error.
    request.appID = uuid("8A0C9C1E-2B8B-4F7B-9C8E-1D2E3F4A5B6C");
    expectAPIError([&] { s.client.createRelease(request); }, APIError::Kind::notFound, "App not found.");
}

TEST(APIClientEndpoints, ApiKeysAndTheirScopes) {
    SignedIn s;
    EXPECT_TRUE(s.client.fetchAPIKeys().readable.empty());
    CreatedApiKeyResponse created = s.client.createAPIKey({.name = "CI", .scopes = {"release"}});
    EXPECT_EQ(s.service.requests().back().body, R"({"name":"CI","scopes":["release"]})");
    EXPECT_EQ(created.name, "CI");
    EXPECT_THAT(created.scopes, ElementsAre("release"));
    // The token is taken from the creation answer, and the second client below signs in with it.
    EXPECT_FALSE(created.token.empty());

    auto keys = s.client.fetchAPIKeys().readable;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].id, created.id);
    // Empty because the new key has not signed a request yet; the calls above used the user's own
    // token.
    EXPECT_EQ(keys[0].lastUsedAt, std::nullopt);

    // A release-only key publishes but cannot manage keys or licensing.
    APIClient ci = makeClient(s.service.baseUrl(), created.token.reveal());
    EXPECT_EQ(ci.getUser().email, "dev@example.com");
    // Forbidden rather than unauthorized: the service knows the key but does not allow it this
    // action.
    expectAPIError([&] { ci.fetchAPIKeys().readable; }, APIError::Kind::forbidden,
                   "This API key may only publish releases.");

    s.client.deleteAPIKey(created.id);
    EXPECT_TRUE(s.client.fetchAPIKeys().readable.empty());
    // The second client still sends the deleted key. It is now unknown to the service, so the
    // error changes from forbidden to unauthorized.
    expectAPIError([&] { ci.getUser(); }, APIError::Kind::unauthorized, "Missing or invalid bearer token.");
    expectAPIError([&] { s.client.deleteAPIKey(created.id); }, APIError::Kind::notFound,
                   "API key not found.");
}

TEST(APIClientEndpoints, ProductsAndTheStripeCheck) {
    SignedIn s;
    const Uuid appId = s.demoApp();
    ProductResponse pro =
        s.client.createProduct({.name = "Pro", .identifier = "pro", .deviceLimit = 3}, appId);
    // The duration was not set and is missing from the body instead of being sent as null.
    EXPECT_EQ(s.service.requests().back().body, R"({"deviceLimit":3,"identifier":"pro","name":"Pro"})");
    EXPECT_EQ(pro.durationInSeconds, std::nullopt);
    EXPECT_EQ(pro.licenseCount, 0);
    // 31536000 seconds are 365 days of 86400 seconds.
    s.client.createProduct(
        {.name = "Year", .identifier = "year", .deviceLimit = 1, .durationInSeconds = 31536000}, appId);

    // The request comes first, then the app, then the product. Both ids are of the same type, so
    // swapping them would still compile.
    ProductResponse changed =
        s.client.updateProduct({.name = "Pro+", .stripePriceId = "price_1"}, appId, pro.id);
    EXPECT_EQ(changed.name, "Pro+");
    EXPECT_THAT(changed.stripePriceId, Optional(std::string("price_1")));
    // An update with no fields sends an empty object and gets the product back as it was.
    EXPECT_EQ(s.client.updateProduct({}, appId, pro.id), changed);
    EXPECT_EQ(s.service.requests().back().body, "{}");

    auto products = s.client.fetchProducts(appId).readable;
    ASSERT_EQ(products.size(), 2u);
    // The changed product keeps its place in front of the one created after it.
    EXPECT_EQ(products[0], changed);
    EXPECT_THAT(products[1].durationInSeconds, Optional(31536000));

    // The first result is for the Stripe product, the second for the price. Each is judged
    // separately: "prod_1" is accepted while "nope" is not.
    EXPECT_EQ(s.client.validateStripe(appId, pro.id, "prod_1", "nope"),
              (StripeValidationResponse{true, false}));
    // A value that was not asked about comes back empty, which differs from false, the answer for
    // a rejected one.
    EXPECT_EQ(s.client.validateStripe(appId, pro.id, std::nullopt, "price_2"),
              (StripeValidationResponse{std::nullopt, true}));
    EXPECT_EQ(s.client.validateStripe(appId, pro.id, std::nullopt, std::nullopt), StripeValidationResponse{});

    s.client.deleteProduct(appId, pro.id);
    EXPECT_EQ(s.client.fetchProducts(appId).readable.size(), 1u);
    expectAPIError([&] { s.client.deleteProduct(appId, pro.id); }, APIError::Kind::notFound,
                   "Product not found.");
}

TEST(APIClientEndpoints, LicencesAndActivations) {
    SignedIn s;
    const Uuid appId = s.demoApp();
    ProductResponse pro =
        s.client.createProduct({.name = "Pro", .identifier = "pro", .deviceLimit = 2}, appId);

    LicenseResponse issued =
        s.client.issueLicense({.customerEmail = "jo+shop@example.com", .sendEmail = true}, appId, pro.id);
    EXPECT_EQ(s.service.requests().back().body,
              R"({"customerEmail":"jo+shop@example.com","sendEmail":true})");
    EXPECT_THAT(issued.customerEmail, Optional(std::string("jo+shop@example.com")));
    EXPECT_EQ(issued.expiresAt, std::nullopt);
    EXPECT_EQ(issued.product.id, pro.id);
    EXPECT_TRUE(issued.activations.empty());
    // An explicit false is still sent. It is not the same as an unset field, which would be left
    // out.
    LicenseResponse other = s.client.issueLicense({.neverExpires = false}, appId, pro.id);
    EXPECT_EQ(s.service.requests().back().body, R"({"neverExpires":false})");

    // Devices are added on the service's side, where an app would register them. The licence
    // object from above does not change, so it is fetched again.
    auto activation = s.service.addActivation(issued.id.toString(), "HW-1", "Jo's Mac");
    s.service.addActivation(issued.id.toString(), "HW-2", std::nullopt);
    s.service.setSubscriptionState(
        issued.id.toString(),
        FakeService::Json::parse(R"({"state":"renewing","renews_at":"2027-01-01T00:00:00Z"})"));
    LicenseResponse fetched = s.client.fetchLicense(appId, issued.id);
    EXPECT_EQ(fetched.activationCount, 2);
    ASSERT_EQ(fetched.activations.size(), 2u);
    EXPECT_THAT(fetched.activations[0].name, Optional(std::string("Jo's Mac")));
    // A device without a name is allowed and must decode as empty, not as an error.
    EXPECT_EQ(fetched.activations[1].name, std::nullopt);
    ASSERT_TRUE(fetched.subscriptionState.has_value());
    EXPECT_EQ(fetched.subscriptionState->kind(), SubscriptionState::Kind::renewing);
    // Both licences issued for this product count, although just one of them has activations.
    EXPECT_EQ(fetched.product.licenseCount, 2);

    // The filters reach the service as they were given: "+" must not turn into a blank.
    auto found =
        s.client
            .fetchLicenses(appId, {.email = "JO+SHOP", .status = "active", .productID = pro.id, .page = 1})
            .readable;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, issued.id);
    EXPECT_EQ(s.client.fetchLicenses(appId).readable.size(), 2u);
    // at() throws on an empty list, so a filter that matches nothing fails the test instead of
    // reading past the end.
    EXPECT_EQ(s.client.fetchLicenses(appId, {.status = "permanent"}).readable.at(0).id, other.id);
    // Both licences fit on page 1, so page 2 is an empty list and not an error.
    EXPECT_TRUE(s.client.fetchLicenses(appId, {.page = 2}).readable.empty());

    // The ids run from the outside in: app, product, licence, activation. This removes the first
    // device, and the unnamed one remains.
    s.client.revokeActivation(appId, pro.id, issued.id, uuid(activation["id"]));
    EXPECT_EQ(s.client.fetchLicense(appId, issued.id).activations.size(), 1u);
    expectAPIError([&] { s.client.revokeActivation(appId, pro.id, issued.id, uuid(activation["id"])); },
                   APIError::Kind::notFound, "Activation not found.");
    s.client.revokeLicense(appId, pro.id, issued.id);
    // A revoked licence can no longer be fetched, as opposed to being returned with a revoked
    // mark.
    expectAPIError([&] { s.client.fetchLicense(appId, issued.id); }, APIError::Kind::notFound,
                   "License not found.");
    // The remaining licence is the one issued second; revoking did not touch it.
    EXPECT_EQ(s.client.fetchLicenses(appId).readable.size(), 1u);
}

TEST(APIClientEndpoints, FaultSwitchesOfTheFakeService) {
    SignedIn s;
    // The HTML body must not reach the user: a server error builds its text from the code alone.
    s.service.failWith("GET", "/v1/users", 503, "<html>maintenance</html>");
    expectAPIError([&] { s.client.getUser(); }, APIError::Kind::serverError,
                   "A server error with the code 503 occurred.");
    // A fault stays in force until cleared, so it has to go before the next one is set on the same
    // path.
    s.service.clearFaults();
    // The request itself succeeds here and just the body is unreadable, which gives a decoding
    // error and not a server error.
    s.service.malformBody("GET", "/v1/users");
    expectAPIError([&] { s.client.getUser(); }, APIError::Kind::decodingError,
                   "There was an error when decoding the response.");
    s.service.clearFaults();
    // The empty method does not restrict the delay to one verb, so it applies to the GET below.
    s.service.delay("", "/v1/users", std::chrono::milliseconds(300));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(s.client.getUser().email, "dev@example.com");
    // Only a lower bound is checked, so a slow machine cannot fail the test. The steady clock is
    // not moved by changes of the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
}
