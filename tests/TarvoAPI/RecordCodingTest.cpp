/*
 * Checks how the service's records are read from JSON and how request bodies are written as JSON.
 * Most tests start from a text that decodes, then remove or spoil one key, so that the outcome can
 * be traced to that key; decodes and written reduce this to a yes or no and a string. Required
 * keys must be present and well formed, optional ones may be null or absent, and some embedded
 * lists set unreadable entries aside. The last test goes through a client and server to show that
 * a badly encoded secret is stopped before sending.
 */
#include "APITestSupport.hpp"
#include "support/LoopbackHttpServer.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

constexpr auto iso = json::DateCoding::iso8601;

Json parse(const std::string& text) { return Json::parse(text); }

// Turns only a DecodingError into false. An exception of another type escapes and fails the test,
// so a false result also confirms the kind of error.
template <class T> bool decodes(const Json& value) {
    try {
        json::decode<T>(value, iso);
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

// Keys come out in alphabetical order and without blanks, so the expected texts below are in that
// order and not in the order of the members.
template <class T> std::string written(const T& value) { return json::dump(json::encode(value, iso)); }

// Holds one example of each special case: an id in lower case, an explicit null for downloadURL,
// no channel or updatedAt at all, and a key that the record does not know and must ignore.
const char* const releaseText =
    R"({"id":"5c2e7a0b-3f4d-4e51-9a6b-7c8d9e0f1a2b","title":"1.0","bundleVersion":1,
    "bundleVersionString":"1.0","releaseNotes":"","minimumSystemVersion":"13.0","fileSize":9,
    "downloadURL":null,"isPhasedRollout":false,"isCritical":false,"isPublished":true,
    "createdAt":"2026-12-01T10:00:00Z","unknown":[1]})";

} // namespace

TEST(ServiceRecords, ReleaseReadsNullAsAbsentAndNeedsItsRequiredKeys) {
    ReleaseResponse release = json::decode<ReleaseResponse>(parse(releaseText), iso);
    // The id was read in lower case and is written in capitals, so ids should be compared as Uuid
    // values and not as the service's text.
    EXPECT_EQ(release.id.toString(), "5C2E7A0B-3F4D-4E51-9A6B-7C8D9E0F1A2B");
    EXPECT_EQ(release.downloadURL, std::nullopt);
    EXPECT_EQ(release.channel, std::nullopt);
    EXPECT_EQ(release.updatedAt, std::nullopt);
    EXPECT_TRUE(release.createdAt.has_value());

    // Each key is tried twice, first missing and then null. Both must fail, because null means
    // absent and a required value has no default to fall back on.
    for (const char* key : {"isCritical", "fileSize", "releaseNotes", "id"}) {
        Json missing = parse(releaseText);
        missing.erase(key);
        EXPECT_FALSE(decodes<ReleaseResponse>(missing)) << key;
        // The subscript puts the erased key back, this time with null as its value.
        missing[key] = nullptr;
        EXPECT_FALSE(decodes<ReleaseResponse>(missing)) << key;
    }
    // An optional value may be absent but not malformed: a date that cannot be read fails the
    // release instead of being taken for no date.
    Json badDate = parse(releaseText);
    badDate["createdAt"] = "1 December 2026";
    EXPECT_FALSE(decodes<ReleaseResponse>(badDate));
    // Numbers are not converted from text, so "1" is refused where 1 is accepted.
    Json quotedNumber = parse(releaseText);
    quotedNumber["bundleVersion"] = "1";
    EXPECT_FALSE(decodes<ReleaseResponse>(quotedNumber));

    // Written back: absent optionals are left out, dates in whole seconds with "Z".
    EXPECT_EQ(
        written(release),
        R"({"bundleVersion":1,"bundleVersionString":"1.0","createdAt":"2026-12-01T10:00:00Z","fileSize":9,)"
        R"("id":"5C2E7A0B-3F4D-4E51-9A6B-7C8D9E0F1A2B","isCritical":false,"isPhasedRollout":false,)"
        R"("isPublished":true,"minimumSystemVersion":"13.0","releaseNotes":"","title":"1.0"})");
}

TEST(ServiceRecords, AppNeedsItsReleasesAppcastAndManagedPaymentsFlag) {
    Json app = parse(R"({"id":"8A0C9C1E-2B8B-4F7B-9C8E-1D2E3F4A5B6C","name":"Demo","bundleIdentifier":"com.x",
        "appcastURL":"https://a.example/appcast.xml","stripeManagedPayments":true,"releases":[],
        "iconURL":null,"customDomain":null})");
    AppResponse decoded = json::decode<AppResponse>(app, iso);
    EXPECT_TRUE(decoded.releases.empty());
    EXPECT_EQ(decoded.iconURL, std::nullopt);
    // Encoding and decoding again gives an equal record, which also shows that leaving out absent
    // optionals loses nothing.
    EXPECT_EQ(json::decode<AppResponse>(json::encode(decoded, iso), iso), decoded);
    // The input had iconURL as null, but the output drops the key.
    EXPECT_FALSE(json::encode(decoded, iso).contains("iconURL"));
    for (const char* key : {"releases", "appcastURL", "stripeManagedPayments"}) {
        Json missing = app;
        missing.erase(key);
        EXPECT_FALSE(decodes<AppResponse>(missing)) << key;
    }
    // A release that cannot be read leaves the app readable: it is kept apart, and written back.
    Json badRelease = app;
    // The second entry is an empty object, so it has index 1 and lacks every required key.
    badRelease["releases"] = Json::array({parse(releaseText), Json::object()});
    const AppResponse withBadRelease = json::decode<AppResponse>(badRelease, iso);
    EXPECT_EQ(withBadRelease.releases.size(), 1u);
    ASSERT_EQ(withBadRelease.unreadableReleases.size(), 1u);
    EXPECT_EQ(withBadRelease.unreadableReleases[0].index, 1u);
    EXPECT_EQ(json::encode(withBadRelease, iso)["releases"][1], Json::object());
}

TEST(ServiceRecords, RequestBodiesWriteOnlyWhatIsPresent) {
    const Uuid id = uuid("8a0c9c1e-2b8b-4f7b-9c8e-1d2e3f4a5b6c");
    const std::string idText = "\"8A0C9C1E-2B8B-4F7B-9C8E-1D2E3F4A5B6C\"";
    EXPECT_EQ(written(UpdateAppRequest{.id = id}), "{\"id\":" + idText + "}");
    // False is a value and is written; only an optional that holds nothing is left out. Without
    // that difference an update could never switch a setting off.
    EXPECT_EQ(written(UpdateAppRequest{.id = id, .stripeManagedPayments = false}),
              "{\"id\":" + idText + ",\"stripeManagedPayments\":false}");
    EXPECT_EQ(written(UpdateReleaseRequest{.id = id, .isPublished = false}),
              "{\"id\":" + idText + ",\"isPublished\":false}");
    // Unlike the update requests, this one writes its plain members even when nobody set them, so
    // the zeros, empty texts and false flags all appear.
    EXPECT_EQ(
        written(CreateReleaseRequest{.appID = id}),
        "{\"appID\":" + idText +
            R"(,"bundleVersion":0,"bundleVersionString":"","fileSize":0,"isCritical":false,)"
            R"("isPhasedRollout":false,"isPublished":false,"minimumSystemVersion":"","releaseNotes":"",)"
            R"("signature":"","title":""})");
    // With nothing set, an update is an empty object and not null or an empty text.
    EXPECT_EQ(written(UpdateProductRequest{}), "{}");
    EXPECT_EQ(written(IssueLicenseRequest{}), "{}");
    EXPECT_EQ(written(CreateProductRequest{.name = "P", .identifier = "p", .deviceLimit = 1}),
              R"({"deviceLimit":1,"identifier":"p","name":"P"})");
    // Midnight plus 1500 milliseconds. The fraction is cut off and not rounded, so the text below
    // ends in 01 and not in 02.
    ServiceDate newYear =
        std::chrono::sys_days(std::chrono::year(2027) / 1 / 1) + std::chrono::milliseconds(1500);
    EXPECT_EQ(written(CreateApiKeyRequest{.name = "k", .scopes = {}, .expiresAt = newYear}),
              R"({"expiresAt":"2027-01-01T00:00:01Z","name":"k","scopes":[]})");
}

TEST(ServiceRecords, LicenceDecodingIsAllOrNothingButForItsActivations) {
    const std::string product =
        R"({"id":"5C2E7A0B-3F4D-4E51-9A6B-7C8D9E0F1A2B","name":"Pro","identifier":"pro",
        "deviceLimit":2,"licenseCount":1,"createdAt":"2026-01-01T00:00:00Z"})";
    // The count of 3 beside an empty activation list must be read as it stands. The two nulls must
    // read as absent.
    Json license = parse(R"({"id":"8A0C9C1E-2B8B-4F7B-9C8E-1D2E3F4A5B6C","key":"K","activationCount":3,
        "activations":[],"createdAt":"2026-01-02T00:00:00Z","expiresAt":null,"subscriptionState":null,
        "product":)" + product +
                         "}");
    LicenseResponse decoded = json::decode<LicenseResponse>(license, iso);
    EXPECT_EQ(decoded.activationCount, 3);
    EXPECT_TRUE(decoded.activations.empty());
    EXPECT_EQ(decoded.expiresAt, std::nullopt);
    EXPECT_EQ(decoded.subscriptionState, std::nullopt);

    // Each spoil function gets its own copy of the good licence and damages one thing in it, so
    // the cases do not affect each other.
    struct Case {
        const char* what;
        std::function<void(Json&)> spoil;
    };
    const Case cases[] = {
        {"no activations", [](Json& l) { l.erase("activations"); }},
        {"no product", [](Json& l) { l.erase("product"); }},
        {"product without createdAt", [](Json& l) { l["product"].erase("createdAt"); }},
        {"unknown state",
         [](Json& l) {
             // A state the client does not know is an error, not an absent state, so a licence is
             // never shown as if it had no subscription.
             l["subscriptionState"] = {{"state", "frozen"}};
         }},
    };
    for (const Case& c : cases) {
        Json spoiled = license;
        c.spoil(spoiled);
        // The intact licence comes first in the array, yet the whole decoding fails: a plain
        // vector does not set bad elements aside the way the activation list does.
        EXPECT_FALSE(decodes<std::vector<LicenseResponse>>(Json::array({license, spoiled}))) << c.what;
    }
    // An activation that cannot be read is kept apart; the licence still reads.
    Json withoutHardware = license;
    // A single activation that lacks its hardwareId.
    withoutHardware["activations"] = {
        {{"id", "5C2E7A0B-3F4D-4E51-9A6B-7C8D9E0F1A2B"}, {"createdAt", "2026-01-02T00:00:00Z"}}};
    const LicenseResponse kept = json::decode<LicenseResponse>(withoutHardware, iso);
    EXPECT_TRUE(kept.activations.empty());
    EXPECT_EQ(kept.unreadableActivations.size(), 1u);
    Json activation = license;
    // Adding hardwareId is enough to make the activation readable, so its name and lastValidatedAt
    // are optional.
    activation["activations"] = {{{"id", "5C2E7A0B-3F4D-4E51-9A6B-7C8D9E0F1A2B"},
                                  {"hardwareId", "HW"},
                                  {"createdAt", "2026-01-02T00:00:00Z"}}};
    LicenseResponse withDevice = json::decode<LicenseResponse>(activation, iso);
    ASSERT_EQ(withDevice.activations.size(), 1u);
    EXPECT_EQ(withDevice.activations[0].name, std::nullopt);
    EXPECT_EQ(withDevice.activations[0].lastValidatedAt, std::nullopt);
}

TEST(ServiceRecords, SmallAnswerRecords) {
    // A complete user without a token is refused, and so is a token whose user has no id. Both
    // halves of the answer are required.
    EXPECT_FALSE(decodes<AuthResponse>(
        parse(R"({"user":{"id":"8A0C9C1E-2B8B-4F7B-9C8E-1D2E3F4A5B6C","email":"e","name":"n"}})")));
    EXPECT_FALSE(decodes<AuthResponse>(parse(R"({"user":{"email":"e","name":"n"},"token":"t"})")));
    // An id must be a UUID, so "42" fails although it is a string.
    EXPECT_FALSE(decodes<UserResponse>(parse(R"({"id":"42","email":"e","name":"n"})")));
    // An empty list of days is fine, but the total may not be missing, as it is not worked out
    // from the days.
    EXPECT_FALSE(decodes<DownloadsResponse>(parse(R"({"daily":[]})")));
    // A day that cannot be read is kept apart; the others still read.
    EXPECT_EQ(json::decode<DownloadsResponse>(
                  parse(R"({"total":1,"daily":[{"date":"2026-01-01","downloads":null}]})"))
                  .unreadableDays.size(),
              1u);
    // The list must be the answer itself and not sit under a key of an object.
    EXPECT_FALSE(decodes<std::vector<ApiKeyResponse>>(parse(R"({"keys":[]})")));
    // Nearly the same text serves a listed key below. It fails here because a newly created key
    // must come with its token.
    EXPECT_FALSE(
        decodes<CreatedApiKeyResponse>(parse(R"({"id":"8A0C9C1E-2B8B-4F7B-9C8E-1D2E3F4A5B6C","name":"k",
        "scopes":[],"createdAt":"2026-01-01T00:00:00Z"})")));
    auto key = json::decode<ApiKeyResponse>(parse(R"({"id":"8A0C9C1E-2B8B-4F7B-9C8E-1D2E3F4A5B6C","name":"k",
        "scopes":[],"createdAt":"2026-01-01T00:00:00Z","lastUsedAt":null})"),
                                            iso);
    EXPECT_EQ(key.lastUsedAt, std::nullopt);
    // Nothing in this record is required, so an empty object gives one equal to a
    // default-constructed record.
    EXPECT_EQ(json::decode<StripeValidationResponse>(parse("{}"), iso), StripeValidationResponse{});
}

TEST(ServiceRecords, ASecretThatIsNotUtf8FailsWithATextThatHoldsNoneOfIt) {
    LoopbackHttpServer server;
    APIClient client = makeClient(server.baseUrl());
    // The byte C3 opens a two-byte UTF-8 character, but the "d" after it cannot complete one. The
    // literal is split because "\xC3d" would be read as a single, longer hex escape.
    const std::string password = std::string("pas\xC3") + "dw0rd";
    try {
        client.login({.email = "a@example.com", .password = SecretText(password)});
        ADD_FAILURE() << "the password was sent";
    } catch (const SecretEncodingError& error) {
        const std::string text = error.what();
        // Comparing the whole message proves that no piece of the password is in it, which matters
        // because error texts end up on screens and in logs.
        EXPECT_EQ(text, "A password, token or key holds characters that are not valid UTF-8 text.");
    }
    // The error must come while the body is being built, before the request goes out.
    EXPECT_TRUE(server.requests().empty());
    // Other text keeps the encoder's own, more precise error.
    EXPECT_THROW(written(LoginRequest{.email = "a\xFF", .password = SecretText("p")}), Json::exception);
}
