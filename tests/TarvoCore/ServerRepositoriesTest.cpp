#include "TarvoCore/Services/AppRepository/AppRepositoryError.hpp"
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"
#include "TarvoCore/Services/ReleaseRepository/ServerReleaseRepository.hpp"

#include "ServiceFixture.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

struct Fixture : ServiceFixture {
    ServerAppRepository apps{client, iconWriter()};

    ServerApp newApp(const std::string& name, const std::string& bundleIdentifier) {
        ServerApp app = ServerApp::mock();
        app.name = name;
        app.bundleIdentifier = bundleIdentifier;
        app.edDSAPublicKey = "cHVibGlj";
        return apps.create(app);
    }
    ReleaseResponse addRelease(const Uuid& appID, std::int64_t version) {
        return client->createRelease({.title = std::to_string(version),
                                      .bundleVersion = version,
                                      .bundleVersionString = "1." + std::to_string(version),
                                      .minimumSystemVersion = "13.0",
                                      .fileSize = 1,
                                      .signature = "c2ln",
                                      .channel = "beta",
                                      .appID = appID});
    }
    FakeService::Json lastBody(const std::string& method, const std::string& tail) const {
        auto requests = requestsTo(method, tail);
        return requests.empty() ? FakeService::Json() : FakeService::Json::parse(requests.back().body);
    }
};

} // namespace

TEST(ServerAppRepository, CreatesListsFetchesAndDeletesApps) {
    Fixture f;
    EXPECT_TRUE(f.apps.list().empty());

    ServerApp demo = f.newApp("Demo", "com.example.Demo");
    EXPECT_NE(demo.id, ServerApp::mock().id) << "the service's app takes the given one's place";
    EXPECT_EQ(demo.edDSAPublicKey, "cHVibGlj");
    EXPECT_EQ(f.lastBody("POST", "/v1/apps"), (FakeService::Json{{"name", "Demo"},
                                                                 {"bundleIdentifier", "com.example.Demo"},
                                                                 {"edDSAPublicKey", "cHVibGlj"}}));
    ServerApp other = f.newApp("Other", "com.example.Other");
    f.addRelease(demo.id, 7);

    std::vector<ServerApp> listed = f.apps.list();
    ASSERT_EQ(listed.size(), 2u);
    ServerApp fetched = f.apps.fetch("com.example.Demo");
    EXPECT_EQ(fetched.id, demo.id);
    ASSERT_EQ(fetched.releases.size(), 1u);
    EXPECT_EQ(fetched.releases[0].bundleVersion, 7);

    f.apps.remove(other);
    EXPECT_EQ(f.apps.list().size(), 1u);
    EXPECT_THROW(f.apps.fetch("com.example.Other"), APIError);
}

TEST(ServerAppRepository, CreateWithoutAPublicKeySendsNothing) {
    Fixture f;
    ServerApp app = ServerApp::mock();
    app.edDSAPublicKey.reset();
    const std::size_t before = f.service.requests().size();
    try {
        f.apps.create(app);
        ADD_FAILURE() << "no error";
    } catch (const AppRepositoryError& error) {
        EXPECT_EQ(error.kind(), AppRepositoryError::Kind::storageError);
        EXPECT_STREQ(error.what(), "Storage error: Missing EdDSA public key");
    }
    EXPECT_EQ(f.service.requests().size(), before);
}

TEST(ServerAppRepository, UpdateSendsOnlyTheEditableSettings) {
    Fixture f;
    ServerApp app = f.newApp("Demo", "com.example.Demo");
    app.name = "Renamed";
    app.customDomain = "updates.example.com";
    app.stripeManagedPayments = true;
    app.fullReleaseNotesURL.reset();

    ServerApp stored = f.apps.update(app);

    FakeService::Json body = f.lastBody("POST", "/v1/apps/" + app.id.toString());
    EXPECT_EQ(body, (FakeService::Json{{"id", app.id.toString()},
                                       {"edDSAPublicKey", "cHVibGlj"},
                                       {"customDomain", "updates.example.com"},
                                       {"stripeManagedPayments", true}}));
    EXPECT_EQ(stored.name, "Demo");
    EXPECT_EQ(stored.customDomain, "updates.example.com");
    EXPECT_TRUE(stored.stripeManagedPayments);
}

TEST(ServerAppRepository, UploadIconLeavesNoTemporaryPNG) {
    Fixture f;
    ServerApp app = f.newApp("Demo", "com.example.Demo");
    const Url icon = Url::fromFilePath((f.dir.path() / "AppIcon.icns").string());

    ServerApp stored = f.apps.uploadIcon(app, icon);
    EXPECT_TRUE(stored.iconURL.has_value());
    EXPECT_EQ(f.service.icon(app.id.toString())->bytes, "PNG");

    f.service.failWith("POST", "/v1/apps/" + app.id.toString() + "/icon", 500,
                       R"({"error":true,"reason":"no"})");
    EXPECT_THROW(f.apps.uploadIcon(app, icon), APIError);
    ASSERT_EQ(f.pngs.size(), 2u);
    for (const auto& png : f.pngs)
        EXPECT_FALSE(std::filesystem::exists(png));

    // A failed conversion uploads nothing.
    f.iconConverts = false;
    const std::size_t before = f.service.requests().size();
    EXPECT_THROW(f.apps.uploadIcon(app, icon), Error);
    EXPECT_EQ(f.service.requests().size(), before);
}

TEST(ServerReleaseRepository, ListsUpdatesAndDeletesTheReleasesOfOneApp) {
    Fixture f;
    ServerApp demo = f.newApp("Demo", "com.example.Demo");
    ServerApp other = f.newApp("Other", "com.example.Other");
    f.addRelease(demo.id, 1);
    f.addRelease(other.id, 2);
    ServerReleaseRepository releases(f.client, demo.id);

    std::vector<Release> listed = releases.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].bundleVersion, 1);
    EXPECT_EQ(listed[0].channel, "beta");
    EXPECT_TRUE(ServerReleaseRepository(f.client, Uuid::random()).list().empty()) << "an app not the user's";

    Release edited = listed[0];
    edited.title = "Edited";
    edited.channel.reset();
    edited.isPublished = true;
    edited.bundleVersion = 99;
    Release stored = releases.update(edited);
    EXPECT_EQ(f.lastBody("POST", "/v1/releases/" + edited.id.toString()),
              (FakeService::Json{{"id", edited.id.toString()},
                                 {"title", "Edited"},
                                 {"releaseNotes", ""},
                                 {"channel", ""},
                                 {"isPhasedRollout", false},
                                 {"isCritical", false},
                                 {"isPublished", true}}));
    EXPECT_EQ(stored.title, "Edited");
    EXPECT_EQ(stored.bundleVersion, 1) << "the build number is not sent";
    EXPECT_TRUE(stored.isPublished);

    releases.remove(stored);
    EXPECT_TRUE(releases.list().empty());
    EXPECT_EQ(ServerReleaseRepository(f.client, other.id).list().size(), 1u);
}
