#include "TarvoCore/Services/ReleaseUploader/TarvoReleaseUploader.hpp"
#include "TarvoCore/Services/ReleasePublisher/ReleaseError.hpp"

#include "Platform/HttpError.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "PngHeader.hpp"
#include "ServiceFixture.hpp"
#include "TarvoAPI/ModelConversions.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <set>

#include <filesystem>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;

namespace {

struct Fixture : ServiceFixture {
    FakeService::Json appRecord = service.addApp(account.id, "Demo", "com.example.Demo");
    ServerApp app = toServerApp(client->fetchApp("com.example.Demo"));
    TarvoReleaseUploader uploader{client, app, iconWriter()};

    BundleInfo bundle(std::int64_t version, bool withIcon = true) {
        BundleInfo info{.url = Url::fromFilePath((dir.path() / "Demo.app").string(), true),
                        .name = "Demo",
                        .identifier = "com.example.Other",
                        .minimumSystemVersion = "13.0",
                        .version = version,
                        .versionString = "1.2.3"};
        if (withIcon)
            info.appIcon = Url::fromFilePath((dir.path() / "AppIcon.icns").string());
        return info;
    }
    void addRelease(std::int64_t version, const std::string& versionString) {
        client->createRelease({.title = versionString,
                               .bundleVersion = version,
                               .bundleVersionString = versionString,
                               .minimumSystemVersion = "13.0",
                               .fileSize = 1,
                               .signature = "c2ln",
                               .appID = app.id});
    }
};

} // namespace

TEST(TarvoReleaseUploader, PreflightRefusesABuildNumberTheServiceHas) {
    Fixture f;
    EXPECT_NO_THROW(f.uploader.preflightCheck(f.bundle(45))) << "an app without releases";

    f.addRelease(44, "1.0");
    f.addRelease(45, "9.9");
    try {
        f.uploader.preflightCheck(f.bundle(45));
        ADD_FAILURE() << "no error";
    } catch (const ReleaseError& error) {
        EXPECT_EQ(error.kind(), ReleaseError::Kind::duplicateVersion);
        EXPECT_EQ(error.bundleVersion(), 45);
    }
    EXPECT_NO_THROW(f.uploader.preflightCheck(f.bundle(46)));
    // The app is looked up by its own bundle identifier, not the bundle's.
    EXPECT_EQ(f.requestsTo("GET", "/v1/apps/com.example.Demo/details").size(), 4u);

    f.service.failWith("GET", "/v1/apps/com.example.Demo/details", 500, R"({"error":true,"reason":"down"})");
    EXPECT_THROW(f.uploader.preflightCheck(f.bundle(46)), APIError);
}

TEST(TarvoReleaseUploader, CreatesTheReleaseStreamsThePackageAndUploadsTheIcon) {
    struct Case {
        std::optional<std::string> channel;
    };
    for (const Case& c : {Case{std::nullopt}, Case{"beta"}}) {
        Fixture f;
        const std::string bytes(300 * 1024 + 3, 'x');
        auto package = f.dir.write("Demo.dmg", bytes);
        ReleaseConfiguration configuration{
            .releaseNotes = "Fixes", .channel = c.channel, .isPhasedRollout = true, .isCritical = true};

        UploadResult result = f.uploader.upload(package, f.bundle(45), "c2lnbmF0dXJl", configuration);

        auto created = f.requestsTo("POST", "/v1/releases");
        ASSERT_EQ(created.size(), 1u);
        auto body = FakeService::Json::parse(created[0].body);
        EXPECT_EQ(body["title"], "1.2.3 (45)");
        EXPECT_EQ(body["bundleVersion"], 45);
        EXPECT_EQ(body["bundleVersionString"], "1.2.3");
        EXPECT_EQ(body["releaseNotes"], "Fixes");
        EXPECT_EQ(body["minimumSystemVersion"], "13.0");
        EXPECT_EQ(body["fileSize"], bytes.size());
        EXPECT_EQ(body["signature"], "c2lnbmF0dXJl");
        EXPECT_EQ(body["isPublished"], true);
        EXPECT_EQ(body["isPhasedRollout"], true);
        EXPECT_EQ(body["isCritical"], true);
        EXPECT_EQ(body["appID"], f.app.id.toString());
        EXPECT_FALSE(body.contains("criticalUpdateBelowReleaseID"));
        if (c.channel)
            EXPECT_EQ(body["channel"], *c.channel);
        else
            EXPECT_FALSE(body.contains("channel"));

        auto stored = f.service.binary(result.release.id.toString());
        ASSERT_TRUE(stored.has_value());
        EXPECT_TRUE(stored->bytes == bytes);
        EXPECT_EQ(result.fileSize, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(result.downloadURL->text(),
                  "https://downloads.tarvo.example/releases/" + result.release.id.toString());
        EXPECT_EQ(result.release.downloadURL, result.downloadURL);
        EXPECT_EQ(result.release.channel, c.channel);
        ASSERT_NE(result.app.server(), nullptr);
        EXPECT_EQ(result.app.server()->id, f.app.id);

        EXPECT_EQ(f.service.icon(f.app.id.toString())->bytes, "PNG");
        ASSERT_EQ(f.pngs.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(f.pngs[0])) << "the temporary PNG is removed";
    }
}

TEST(TarvoReleaseUploader, TheStandardIconWriterSendsTheBundlesIconAs256PixelPng) {
    Fixture f;
    TarvoReleaseUploader uploader(f.client, f.app);
    BundleInfo bundle = f.bundle(45, false);
    bundle.appIcon = Url::fromFilePath((test::fixturesDir() / "TarvoCore" / "AppIcon.icns").string());

    // The temporary folder is the whole process's: other tests of this executable may have left
    // pictures of their own in it, so only what this upload added counts.
    auto entries = [] {
        std::set<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(TemporaryDirectory::path()))
            found.insert(entry.path());
        return found;
    };
    const auto before = entries();
    uploader.upload(f.dir.write("Demo.dmg", "dmg"), bundle, "c2ln", ReleaseConfiguration{});

    const auto icon = f.service.icon(f.app.id.toString());
    ASSERT_TRUE(icon.has_value());
    ASSERT_GT(icon->bytes.size(), 24u);
    EXPECT_EQ(icon->bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(test::pngSize(icon->bytes), std::make_pair(256u, 256u));
    for (const auto& path : entries())
        EXPECT_TRUE(before.contains(path)) << "left behind: " << path;
}

TEST(TarvoReleaseUploader, IconTroubleNeverFailsTheUpload) {
    enum class Trouble { noIcon, unreadableIcon, iconRequestFails };
    for (Trouble trouble : {Trouble::noIcon, Trouble::unreadableIcon, Trouble::iconRequestFails}) {
        Fixture f;
        f.iconConverts = trouble != Trouble::unreadableIcon;
        const std::string iconPath = "/v1/apps/" + f.app.id.toString() + "/icon";
        if (trouble == Trouble::iconRequestFails)
            f.service.failWith("POST", iconPath, 500, R"({"error":true,"reason":"no"})");
        auto package = f.dir.write("Demo.zip", "zip");

        UploadResult result = f.uploader.upload(package, f.bundle(45, trouble != Trouble::noIcon), "c2ln",
                                                ReleaseConfiguration{});

        EXPECT_TRUE(f.service.binary(result.release.id.toString()).has_value());
        EXPECT_EQ(f.requestsTo("POST", "/icon").size(), trouble == Trouble::iconRequestFails ? 1u : 0u);
        for (const auto& png : f.pngs)
            EXPECT_FALSE(std::filesystem::exists(png));
    }
}

TEST(TarvoReleaseUploader, WithoutAServiceDownloadURLTheResultTakesTheAppsLinkOrNone) {
    Fixture f;
    f.http->hook = [](const HttpRequest& request, HttpResponse& response) {
        if (endsWith(request.url, "/upload")) {
            auto body = FakeService::Json::parse(response.body);
            body.erase("downloadURL");
            response.body = body.dump();
        }
    };
    // The local package is never the link: the publisher deletes it once the upload is done.
    UploadResult result = f.uploader.upload(f.dir.write("Demo 1.dmg", "dmg"), f.bundle(45, false), "c2ln",
                                            ReleaseConfiguration{});
    ASSERT_TRUE(f.app.downloadURL().has_value());
    EXPECT_EQ(result.downloadURL, f.app.downloadURL());
    EXPECT_EQ(result.release.downloadURL, std::nullopt);

    ServerApp linkless = f.app;
    linkless.bundleIdentifier = "com.example.Demo with spaces";
    ASSERT_EQ(linkless.downloadURL(), std::nullopt);
    TarvoReleaseUploader uploader(f.client, linkless, f.iconWriter());
    result = uploader.upload(f.dir.write("Demo 2.dmg", "dmg"), f.bundle(46, false), "c2ln",
                             ReleaseConfiguration{});
    EXPECT_EQ(result.downloadURL, std::nullopt);
}

TEST(TarvoReleaseUploader, AFailedPackageUploadRemovesTheCreatedRelease) {
    for (bool deleteFails : {false, true}) {
        Fixture f;
        f.http->hook = [&f, deleteFails](const HttpRequest& request, HttpResponse&) {
            if (!endsWith(request.url, "/upload"))
                return;
            if (deleteFails) {
                const std::string path = request.url.substr(request.url.find("/v1/releases/"));
                f.service.failWith("DELETE", path.substr(0, path.size() - std::string("/upload").size()), 500,
                                   R"({"error":true,"reason":"down"})");
            }
            throw HttpError(HttpError::Kind::connection, "connection reset");
        };
        auto package = f.dir.write("Demo.dmg", "dmg");
        try {
            f.uploader.upload(package, f.bundle(45), "c2ln", ReleaseConfiguration{});
            ADD_FAILURE() << "no error";
        } catch (const HttpError& error) {
            EXPECT_STREQ(error.what(), "connection reset")
                << "the upload's own error, also when the removal fails";
        }
        EXPECT_TRUE(f.requestsTo("POST", "/icon").empty());
        std::size_t removals = 0;
        for (const RecordedRequest& request : f.service.requests())
            removals += request.method == "DELETE" && request.path.starts_with("/v1/releases/");
        EXPECT_EQ(removals, 1u);
        if (deleteFails) {
            EXPECT_EQ(f.client->fetchApp("com.example.Demo").releases.size(), 1u);
            continue;
        }
        EXPECT_TRUE(f.client->fetchApp("com.example.Demo").releases.empty());
        // So the retry of the same build is not refused as a duplicate.
        EXPECT_NO_THROW(f.uploader.preflightCheck(f.bundle(45)));

        // A package that is not there fails before anything is sent.
        const std::size_t before = f.service.requests().size();
        EXPECT_THROW(
            f.uploader.upload(f.dir.path() / "gone.dmg", f.bundle(46), "c2ln", ReleaseConfiguration{}),
            std::filesystem::filesystem_error);
        EXPECT_EQ(f.service.requests().size(), before);
    }
}
