#include "CommandRunner.hpp"

#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;

namespace {

LocalApp localApp(const std::string& bundleIdentifier, const std::string& bucket) {
    LocalApp app = LocalApp::mock();
    app.id = Uuid::random();
    app.bundleIdentifier = bundleIdentifier;
    app.storage.s3.bucket = bucket;
    return app;
}

std::vector<LocalApp> storedApps() {
    auto settings = CommandEnvironment::defaultSettings();
    return LocalAppRepository(std::move(settings), nullptr).listStored();
}

struct S3Runner : CommandRunner {
    std::vector<LocalApp> seeded = {localApp("com.ada.App", "first"), localApp("com.other.App", "other"),
                                    localApp("com.ada.App", "second")};
    S3Runner() { CommandEnvironment::defaultSettings()->set(seeded, LocalAppRepository::storageKey); }
    Result set(const std::string& field, const std::string& value,
               const std::string& bundleId = "com.ada.App") {
        return run({"config", "set", "s3", field, value, "-b", bundleId});
    }
};

} // namespace

TEST(ConfigSetS3Command, ChangesOneMemberOfTheFirstMatchingApp) {
    S3Runner runner;
    auto result = runner.set("public-url", "https://downloads.example.com/ada");
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr("Set s3.public-url to https://downloads.example.com/ada"));
    auto expected = runner.seeded;
    expected[0].storage.s3.publicBaseURL = Url::constant("https://downloads.example.com/ada");
    EXPECT_EQ(storedApps(), expected);

    struct Case {
        std::string field;
        std::string value;
        std::function<void(S3Configuration&)> apply;
    } cases[] = {
        {"bucket", "new-bucket", [](S3Configuration& s3) { s3.bucket = "new-bucket"; }},
        {"region", "", [](S3Configuration& s3) { s3.region = ""; }},
        {"endpoint", "https://s3.example.net",
         [](S3Configuration& s3) { s3.endpoint = Url::constant("https://s3.example.net"); }},
        {"path-prefix", "", [](S3Configuration& s3) { s3.pathPrefix = ""; }},
        {"appcast-path", "feeds/appcast.xml",
         [](S3Configuration& s3) { s3.appcastPath = "feeds/appcast.xml"; }},
    };
    for (const auto& [field, value, apply] : cases) {
        SCOPED_TRACE(field);
        auto outcome = runner.set(field, value);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_THAT(outcome.out, HasSubstr("Set s3." + field + " to " + value + "\n"));
        apply(expected[0].storage.s3);
        EXPECT_EQ(storedApps(), expected);
    }
}

TEST(ConfigSetS3Command, RefusesBadAddressesAndUnknownApps) {
    S3Runner runner;
    auto empty = runner.set("endpoint", "");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "Invalid URL: \n");
    EXPECT_EQ(runner.set("public-url", "not a url").out, "Invalid URL: not a url\n");
    EXPECT_EQ(storedApps(), runner.seeded);

    auto unknown = runner.set("bucket", "b", "com.hosted.App");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "App not found. Run `tarvo release` first to set up your app.\n");

    // A list that does not decode counts as no apps and is left as it is.
    CommandEnvironment::defaultSettings()->setData(LocalAppRepository::storageKey, "[{\"broken\":");
    EXPECT_EQ(runner.set("bucket", "b").out,
              "App not found. Run `tarvo release` first to set up your app.\n");
    EXPECT_EQ(CommandEnvironment::defaultSettings()->data(LocalAppRepository::storageKey), "[{\"broken\":");
}

TEST(ConfigSetS3Command, AStoreThatCannotWriteIsReported) {
    struct FailingStore : MockStorageController {
        void setData(const std::string&, std::string) override {
            throw std::runtime_error("suite is locked");
        }
    };
    CommandRunner runner;
    runner.environment.openSettings = [] {
        auto store = std::make_unique<FailingStore>();
        store->storage[LocalAppRepository::storageKey] =
            json::dump(json::encode(std::vector<LocalApp>{localApp("com.ada.App", "first")},
                                    json::DateCoding::secondsSinceReferenceDate));
        return store;
    };
    auto result = runner.run({"config", "set", "s3", "bucket", "b", "-b", "com.ada.App"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Failed to save: suite is locked\n");
}
