/*
 * Checks the two kinds of app record, self-hosted and service-hosted, and the wrapper that holds
 * one of them. The self-hosted kind builds its appcast and download links from its storage
 * settings, name and releases, whereas the service-hosted kind builds its download link from the
 * host of its appcast. Both are taken through JSON and back, with attention to what is left out:
 * the releases of the first kind and the Stripe secrets of the second. The wrapper answers from
 * its payload and is stored as one tagged member around the payload's own JSON.
 */
#include "Models/App.hpp"
#include "Models/AppType.hpp"

#include "BuildConfig.hpp"
#include "Samples.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using test::release;

TEST(AppType, RawTextsAreExact) {
    EXPECT_EQ(appTypeFromString("s3"), AppType::s3);
    EXPECT_EQ(appTypeFromString("tarvo"), AppType::tarvo);
    EXPECT_EQ(appTypeFromString("S3"), std::nullopt);
    EXPECT_EQ(json::dump(json::encode(AppType::tarvo)), R"("tarvo")");
    EXPECT_EQ(json::decode<AppType>(json::parse(R"("s3")")), AppType::s3);
    EXPECT_EQ(test::decodingError<AppType>(R"("Tarvo")").kind(), DecodingError::Kind::dataCorrupted);
}

TEST(LocalApp, AppcastAndStableDownloadLink) {
    auto app = test::localApp(); // base https://cdn.example.com/downloads, prefix "releases"
    EXPECT_EQ(app.appcastURL().text(), "https://cdn.example.com/downloads/releases/appcast.xml");
    // The sample has no releases, and without one there is no file extension to build a link with.
    EXPECT_EQ(app.downloadURL(), std::nullopt);

    struct Case {
        const char* what;
        std::vector<Release> releases;
        std::optional<std::string> link;
    };
    // Neither the unpublished flag nor the beta channel keeps a release from deciding: 9 is picked
    // over 5, which gives a zip and not a dmg.
    auto unpublishedBeta = release(9, "https://x.example/App-2.0.zip");
    unpublishedBeta.isPublished = false;
    unpublishedBeta.channel = "beta";
    auto tieFirst = release(7, "https://x.example/App-1.2.zip");
    auto tieSecond = release(7, "https://x.example/App-1.2.dmg");
    // The newest release lends only the extension of its address; the file name is the app's. With
    // 5 as a dmg and 7 as App-1.2.zip the link ends in App.zip. If the newest has no link, no
    // older release stands in for it. On a tie the first in the list decides, and an address
    // without an extension leaves a bare dot.
    const Case cases[] = {
        {"newest decides",
         {release(5, "https://x.example/App-1.0.dmg"), release(7, "https://x.example/App-1.2.zip")},
         "https://cdn.example.com/downloads/releases/App.zip"},
        {"newest without link", {release(5, "https://x.example/App-1.0.dmg"), release(7)}, std::nullopt},
        {"tie keeps list order", {tieFirst, tieSecond}, "https://cdn.example.com/downloads/releases/App.zip"},
        {"any channel, held back too",
         {release(5, "https://x.example/App.dmg"), unpublishedBeta},
         "https://cdn.example.com/downloads/releases/App.zip"},
        {"no extension",
         {release(5, "https://x.example/download")},
         "https://cdn.example.com/downloads/releases/App."},
        {"extension of the path, not the query",
         {release(5, "https://x.example/App.dmg?v=1.2")},
         "https://cdn.example.com/downloads/releases/App.dmg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app.releases = c.releases;
        const auto link = app.downloadURL();
        EXPECT_EQ(link ? std::optional<std::string>(link->text()) : std::nullopt, c.link);
    }

    app.name = "My App";
    app.storage.s3.pathPrefix.reset();
    app.releases = {release(1, "https://x.example/a.dmg")};
    // Without a prefix the file sits directly under the base address, and the space in the name is
    // written as %20.
    EXPECT_EQ(app.downloadURL()->text(), "https://cdn.example.com/downloads/My%20App.dmg");
    EXPECT_EQ(app.appcastURL().text(), "https://cdn.example.com/downloads/appcast.xml");
}

TEST(LocalApp, StoredFormHasNoReleases) {
    auto app = test::localApp();
    app.releases = {release(3, "https://x.example/App.dmg")};
    const auto encoded = json::encode(app);
    // Comparing the whole text also pins the order of the members and the absence of the unset
    // icon and public key.
    EXPECT_EQ(
        json::dump(encoded),
        R"({"bundleIdentifier":"com.example.Local","id":"00000000-0000-4000-8000-000000000001","name":"App","storage":)" +
            json::dump(json::encode(app.storage)) + "}");
    // Releases present in the JSON are dropped on reading as well, so there is no download link
    // until the caller fills the list in again. With the list restored the record equals the
    // original.
    auto decoded = json::decode<LocalApp>(test::with(encoded, "releases", json::encode(app.releases)));
    EXPECT_TRUE(decoded.releases.empty());
    EXPECT_EQ(decoded.downloadURL(), std::nullopt);
    decoded.releases = app.releases;
    EXPECT_EQ(decoded, app);

    app.edDSAPublicKey = "key";
    app.iconURL = test::url("https://x.example/icon.png");
    // The releases have to be cleared before this round trip: they count in equality but are not
    // stored, so the decoded record would differ.
    app.releases.clear();
    EXPECT_EQ(json::decode<LocalApp>(json::encode(app)), app);
    // An explicit null reads like an absent member.
    EXPECT_FALSE(json::decode<LocalApp>(test::with(encoded, "iconURL", nullptr)).iconURL);
    for (const char* key : {"bundleIdentifier", "id", "name", "storage"})
        EXPECT_EQ(test::decodingError<LocalApp>(test::without(encoded, key)).kind(),
                  DecodingError::Kind::keyNotFound)
            << key;
    EXPECT_EQ(test::decodingError<LocalApp>(test::with(encoded, "id", "1234")).kind(),
              DecodingError::Kind::dataCorrupted);
}

TEST(ServerApp, DownloadLinkOnTheAppcastHost) {
    auto app = test::serverApp();
    // Only the host of the appcast address is kept. In the second case http becomes https, and the
    // port 8443, the path and the query are gone from the link.
    const std::pair<const char*, const char*> cases[] = {
        {"https://apps.example.com/v1/apps/x/appcast.xml",
         "https://apps.example.com/v1/apps/com.example.Hosted/download"},
        {"http://apps.example.com:8443/feed.xml?x=1",
         "https://apps.example.com/v1/apps/com.example.Hosted/download"},
        {"https://updates.custom-domain.example/appcast.xml",
         "https://updates.custom-domain.example/v1/apps/com.example.Hosted/download"},
    };
    for (const auto& [appcast, link] : cases) {
        app.appcastURL = test::url(appcast);
        ASSERT_TRUE(app.downloadURL()) << appcast;
        EXPECT_EQ(app.downloadURL()->text(), link);
    }
    // A file address has no host to use, so the link falls back to the host of the API base
    // address in the build configuration.
    app.appcastURL = test::url("file:///tmp/appcast.xml");
    const auto apiHost = test::url(build::apiBaseUrl).host();
    EXPECT_EQ(app.downloadURL()->text(), "https://" + *apiHost + "/v1/apps/com.example.Hosted/download");
    // A space in the identifier is not escaped, as the one in a self-hosted app's name is; it
    // leaves no link at all.
    app.bundleIdentifier = "bad id";
    EXPECT_EQ(app.downloadURL(), std::nullopt);
}

TEST(ServerApp, StripeSecretsAreNeverEncoded) {
    auto app = test::serverApp();
    app.stripeSecretKey = SecretText("sk_live_secret");
    app.stripeWebhookSecret = SecretText("whsec_secret");
    app.stripeManagedPayments = true;
    app.releases = {release(4)};
    const auto encoded = json::encode(app);
    const auto text = json::dump(encoded);
    // Both sample values contain "secret" in lower case, so one search finds either of them
    // wherever it might be written. The member names spell it with a capital S and need the two
    // checks below.
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_FALSE(encoded.contains("stripeSecretKey"));
    EXPECT_FALSE(encoded.contains("stripeWebhookSecret"));
    const auto decoded = json::decode<ServerApp>(encoded);
    EXPECT_FALSE(decoded.stripeSecretKey);
    // The secrets count in equality, so a record that has them does not survive a round trip
    // unchanged.
    EXPECT_NE(decoded, app);

    // The secrets are left out on writing only: JSON that does carry them is read with their
    // values.
    const auto carried = json::decode<ServerApp>(
        test::with(test::with(encoded, "stripeSecretKey", "sk_old"), "stripeWebhookSecret", "wh_old"));
    EXPECT_EQ(carried.stripeSecretKey, SecretText("sk_old"));
    EXPECT_EQ(carried.stripeWebhookSecret, SecretText("wh_old"));
}

TEST(ServerApp, CodingOfOptionalsAndRequiredMembers) {
    const auto app = test::serverApp();
    const auto encoded = json::encode(app);
    for (const char* key :
         {"customDomain", "licensePublicKey", "iconURL", "edDSAPublicKey", "fullReleaseNotesURL"})
        EXPECT_FALSE(encoded.contains(key)) << key;
    // Unlike the unset optionals, an empty release list is still written, because reading requires
    // the member, as the loop below shows.
    EXPECT_EQ(encoded["releases"], Json::array());
    EXPECT_EQ(json::decode<ServerApp>(encoded), app);
    for (const char* key :
         {"id", "name", "bundleIdentifier", "appcastURL", "stripeManagedPayments", "releases"})
        EXPECT_EQ(test::decodingError<ServerApp>(test::without(encoded, key)).kind(),
                  DecodingError::Kind::keyNotFound)
            << key;
    EXPECT_EQ(json::decode<ServerApp>(test::with(encoded, "customDomain", nullptr)).customDomain,
              std::nullopt);

    auto full = app;
    full.edDSAPublicKey = "ed";
    full.fullReleaseNotesURL = test::url("https://x.example/notes");
    full.iconURL = test::url("https://x.example/icon.png");
    full.customDomain = "updates.example.com";
    full.licensePublicKey = "lic";
    full.releases = {release(1), release(2)};
    EXPECT_EQ(json::decode<ServerApp>(json::encode(full)), full);
    // The path gives the failing element by its zero-based position, so an empty object in first
    // place is reported at releases.0.
    EXPECT_EQ(test::decodingError<ServerApp>(test::with(encoded, "releases", Json::array({Json::object()})))
                  .codingPathText(),
              "releases.0");
}

TEST(App, MembersComeFromThePayload) {
    auto localRecord = test::localApp();
    localRecord.releases = {release(2, "https://x.example/App.dmg")};
    App local(localRecord);
    EXPECT_EQ(local.id(), localRecord.id);
    EXPECT_EQ(local.name(), "App");
    EXPECT_EQ(local.appcastURL(), localRecord.appcastURL());
    EXPECT_EQ(local.downloadURL(), localRecord.downloadURL());
    EXPECT_TRUE(local.local());
    EXPECT_FALSE(local.server());

    App server(test::serverApp());
    EXPECT_FALSE(server.local());
    EXPECT_EQ(server.appcastURL(), test::serverApp().appcastURL);
    // Setting releases on the wrapper changes the payload it holds, so it then equals a wrapper
    // built from a record with the same releases.
    server.setReleases({release(8)});
    ASSERT_TRUE(server.server());
    EXPECT_EQ(server.releases().size(), 1u);
    auto expected = test::serverApp();
    expected.releases = {release(8)};
    EXPECT_EQ(server, App(expected));

    App otherReleases(test::localApp());
    EXPECT_EQ(otherReleases.id(), local.id());
    // Equality covers the whole payload: the two share an identifier, but only one has a release.
    EXPECT_NE(otherReleases, local);
    const AppProtocol& view = local;
    EXPECT_EQ(view.bundleIdentifier(), "com.example.Local");
}

TEST(App, CodingIsTheTaggedCaseWithItsPayload) {
    const App local(test::localApp());
    const App server(test::serverApp());
    const auto localJson = json::encode(local);
    EXPECT_EQ(localJson, (Json{{"local", {{"_0", json::encode(test::localApp())}}}}));
    EXPECT_EQ(json::decode<App>(localJson), local);
    EXPECT_EQ(json::decode<App>(json::encode(server)), server);
    EXPECT_EQ(json::decode<App>(test::with(localJson, "extra", 1)), local);

    const auto serverJson = json::encode(server);
    // An unknown extra member was accepted above, so the count concerns the known case names only.
    // None of them and both of them are refused with the same text.
    for (const auto& value :
         {Json::object(), Json{{"local", localJson["local"]}, {"server", serverJson["server"]}}})
        EXPECT_STREQ(test::decodingError<App>(value).what(), "Invalid number of keys found, expected one.");
    auto noPayload = test::decodingError<App>(R"({"local":{}})");
    EXPECT_EQ(noPayload.kind(), DecodingError::Kind::keyNotFound);
    EXPECT_STREQ(noPayload.what(), R"(No value associated with key "_0".)");
    // A self-hosted object under "server" fails as a service-hosted app.
    auto wrong = test::decodingError<App>(Json{{"server", localJson["local"]}});
    EXPECT_EQ(wrong.kind(), DecodingError::Kind::keyNotFound);
    // The path ends at the object that lacks the member, and does not name the member itself.
    EXPECT_EQ(wrong.codingPathText(), "server._0");

    const std::vector<App> apps{local, server};
    EXPECT_EQ(json::decode<std::vector<App>>(json::encode(apps)), apps);
}

} // namespace
} // namespace tarvo
