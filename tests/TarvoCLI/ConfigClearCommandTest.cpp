/*
 * Checks that config clear removes the release settings of one app and leaves other entries alone,
 * that an error from the store becomes status 1 with its message, and that the command line is
 * parsed strictly. The first test writes through one settings object, runs the command and reads
 * back through another, so what it checks is the shared store.
 */
#include "CommandRunner.hpp"

#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoCore/Services/Storage/UserDefaultsStorageController.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;

TEST(ConfigClearCommand, RemovesOnlyTheAppsReleaseSettings) {
    auto store = CommandEnvironment::defaultSettings();
    // A key is a prefix followed by the bundle identifier. com.b shares the prefix and
    // xcodeBuildConfig.com.a the identifier, so a deletion that matched only one half would fail
    // below.
    store->setData("releaseSettings.com.a", "{\"dmgEnabled\":false}");
    store->setData("releaseSettings.com.b", "{\"dmgEnabled\":true}");
    store->setData("xcodeBuildConfig.com.a", "{}");

    CommandRunner runner;
    runner.environment.openSettings = CommandEnvironment::defaultSettings;
    auto result = runner.run({"config", "clear", "-b", "com.a"});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr("Cleared release settings for com.a"));

    auto after = CommandEnvironment::defaultSettings();
    EXPECT_FALSE(after->data("releaseSettings.com.a"));
    EXPECT_TRUE(after->data("releaseSettings.com.b"));
    EXPECT_TRUE(after->data("xcodeBuildConfig.com.a"));

    // Having nothing to clear counts as success, so the command can be repeated.
    EXPECT_EQ(runner.run({"config", "clear", "-b", "com.never.configured"}).status, 0);
}

TEST(ConfigClearCommand, ReportsAStoreFailureWithStatus1) {
    struct FailingStore : MockStorageController {
        void deleteValue(const std::string&) override { throw std::runtime_error("suite is locked"); }
    };
    CommandRunner runner;
    runner.environment.openSettings = [] { return std::make_unique<FailingStore>(); };
    auto result = runner.run({"config", "clear", "--bundle-id", "com.a"});
    EXPECT_EQ(result.status, 1);
    // A failure while the command runs is reported on standard output, unlike usage errors, which
    // go to standard error.
    EXPECT_EQ(result.out, "Failed to clear: suite is locked\n");
}

TEST(ConfigClearCommand, IsParsedStrictly) {
    CommandRunner runner;
    EXPECT_EQ(runner.run({"config", "clear"}).status, 64);
    EXPECT_EQ(runner.run({"config", "clear", "-b", "com.a", "extra"}).status, 64);
    // A group without a subcommand shows its help and succeeds; it is not a usage error.
    auto group = runner.run({"config"});
    EXPECT_EQ(group.status, 0);
    EXPECT_THAT(group.out, HasSubstr("Configure release and S3 storage settings for your apps."));
    EXPECT_THAT(group.out, HasSubstr("USAGE: tarvo config"));
}
