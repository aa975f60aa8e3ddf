// Each value of the S3 setting table on every command-line road that takes one: `config set s3`,
// setup's options, and the release's TARVO_S3_* variables. The desktop's form runs the same rows
// (tests/Settings).

#include "MemoryKeyChain.hpp"
#include "ReleaseFixtures.hpp"
#include "ServiceBackedRunner.hpp"
#include "TarvoCore/AppFixtures.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "support/S3SettingValues.hpp"
#include "support/TempDir.hpp"

#include <future>
#include <gmock/gmock.h>

namespace tarvo::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Searched for in the output of rows that are accepted without remark, to show that no bucket
// warning slipped in.
const std::string warningStart = "Amazon S3 does not accept this bucket name";

// Builds a new repository over the default settings at each call, so the tests compare what was
// really stored and not a copy held in memory.
std::vector<LocalApp> storedApps() {
    return LocalAppRepository(CommandEnvironment::defaultSettings(), nullptr).listStored();
}

/// The member the field names, as a text.
std::string member(const S3Configuration& s3, const std::string& field) {
    if (field == "bucket")
        return s3.bucket;
    if (field == "region")
        return s3.region;
    // The marker keeps a prefix that is absent apart from one that is stored as an empty text.
    if (field == "path-prefix")
        return s3.pathPrefix.value_or("(none)");
    // Any other field name ends up here, so a new field in the table needs its own branch above or
    // it would be compared with the appcast path.
    return s3.appcastPath;
}

TEST(S3SettingRoads, ConfigSetRefusesOrWarnsAsTheRuleSays) {
    CommandRunner runner;
    LocalApp app = LocalApp::mock();
    app.bundleIdentifier = "com.example.roads";
    for (const S3SettingValue& row : s3SettingValues()) {
        SCOPED_TRACE(row.what);
        // Puts the same app back for each row, so a value stored by one row cannot affect the
        // next.
        CommandEnvironment::defaultSettings()->set(std::vector<LocalApp>{app},
                                                   LocalAppRepository::storageKey);
        // Taken through the same repository as the later reading, so the comparison after a
        // refusal covers the whole app and not just the named field.
        const auto before = storedApps();
        const auto result =
            runner.run({"config", "set", "s3", row.field, row.value, "-b", app.bundleIdentifier});
        if (row.outcome == S3SettingValue::refused) {
            EXPECT_EQ(result.status, 1);
            EXPECT_THAT(result.out, HasSubstr(row.told));
            EXPECT_EQ(storedApps(), before) << "nothing stored";
            continue;
        }
        EXPECT_EQ(result.status, 0) << result.out;
        ASSERT_EQ(storedApps().size(), 1u);
        const std::string stored = member(storedApps()[0].storage.s3, row.field);
        // An empty path prefix is expected to be stored as an empty text; had it been dropped,
        // member() would return (none) and the check would fail.
        EXPECT_EQ(stored, row.field == "path-prefix" && row.value.empty() ? "" : row.value);
        if (row.outcome == S3SettingValue::warned)
            EXPECT_THAT(result.out, HasSubstr(row.told));
        else
            EXPECT_THAT(result.out, Not(HasSubstr(warningStart)));
    }
}

/// An empty option or variable means "not given" on these roads: those rows are not theirs.
bool typedAsOption(const S3SettingValue& row) { return !row.value.empty(); }

TEST(S3SettingRoads, SetupsOptionsRefuseOrWarnAsTheRuleSays) {
    TempDir dir;
    const auto app = makeApp(dir, "build/Example.app");
    ServiceBackedRunner runner;
    for (const S3SettingValue& row : s3SettingValues()) {
        if (!typedAsOption(row))
            continue;
        SCOPED_TRACE(row.what);
        // A new keychain for each row, shared with the runner through the lambda, so the test can
        // look into it after the run and finds no credentials from an earlier row.
        auto keyChain = std::make_shared<MemoryKeyChain>();
        runner.environment.openKeyChain = [keyChain] { return keyChain; };
        CommandEnvironment::defaultSettings()->deleteValue(LocalAppRepository::storageKey);
        // Valid values for the options, so that the row's value is the one thing that can be
        // refused.
        std::map<std::string, std::string> given = {{"bucket", "releases-bucket"},
                                                    {"region", "eu-west-1"},
                                                    {"public-url", "https://cdn.test"},
                                                    {"appcast-path", "appcast.xml"}};
        // Replaces a default or adds an option: a bucket row overwrites releases-bucket, while a
        // path-prefix row adds a fifth entry. Using a map means no option is passed twice.
        given[row.field] = row.value;
        std::vector<std::string> arguments = {"setup",
                                              app.string(),
                                              "--hosting",
                                              "s3",
                                              "--generate-sparkle-key",
                                              "--s3-access-key-id",
                                              "K",
                                              "--s3-secret-access-key",
                                              "S"};
        for (const auto& [field, value] : given) {
            arguments.push_back("--s3-" + field);
            arguments.push_back(value);
        }
        const auto result = runner.run(arguments);
        if (row.outcome == S3SettingValue::refused) {
            EXPECT_EQ(result.status, 1) << result.out;
            EXPECT_THAT(result.out, HasSubstr(row.told));
            // A refusal must come before anything is saved: neither the app nor the access key may
            // be left behind.
            EXPECT_TRUE(storedApps().empty());
            EXPECT_TRUE(keyChain->credentials.empty());
            continue;
        }
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        ASSERT_EQ(storedApps().size(), 1u);
        EXPECT_EQ(member(storedApps()[0].storage.s3, row.field), row.value);
        // Setup prints its warning on stderr, whereas config set prints it with its normal output.
        if (row.outcome == S3SettingValue::warned)
            EXPECT_THAT(result.err, HasSubstr(row.told));
        else
            EXPECT_THAT(result.out + result.err, Not(HasSubstr(warningStart)));
    }
}

TEST(S3SettingRoads, AReleaseRefusesTheVariablesBeforeItPackages) {
    // Has to name each field that the table refuses, since at() below throws for a field it lacks.
    const std::map<std::string, std::string> variable = {{"bucket", "TARVO_S3_BUCKET"},
                                                         {"region", "TARVO_S3_REGION"},
                                                         {"path-prefix", "TARVO_S3_PATH_PREFIX"},
                                                         {"appcast-path", "TARVO_S3_APPCAST_PATH"}};
    // The rows are kept by pointer beyond the loop that starts the runs, so the table must live
    // longer than that loop.
    std::vector<std::pair<const S3SettingValue*, std::future<ChildResult>>> runs;
    // Each directory sits behind a unique_ptr because the running tasks hold references to them;
    // growing the vector moves the pointers but not the directories.
    std::vector<std::unique_ptr<TempDir>> dirs;
    for (const S3SettingValue& row : s3SettingValues()) {
        if (!typedAsOption(row) || row.outcome != S3SettingValue::refused)
            continue;
        dirs.push_back(std::make_unique<TempDir>());
        const TempDir& dir = *dirs.back();
        makeReleaseApp(dir, "Demo.app");
        // The release should be refused before it contacts a bucket, so nothing has to answer at
        // this endpoint.
        auto environment = s3ReleaseEnvironment("http://127.0.0.1:9");
        environment[variable.at(row.field)] = row.value;
        // Starts the releases side by side, as each is a separate process with its own directory.
        // The environment is copied into the task because the loop's variable is gone before the
        // task ends.
        runs.emplace_back(&row, std::async(std::launch::async, [&dir, environment] {
            return runRelease({"Demo.app", "--skip-notarization"}, dir.path(), environment);
        }));
    }
    // Without this a table with no refused rows would let the test pass without checking anything.
    ASSERT_FALSE(runs.empty());
    for (auto& [row, run] : runs) {
        SCOPED_TRACE(row->what);
        // Waits for that row's process to end; a future gives its result once, so it is kept for
        // the checks below.
        const ChildResult result = run.get();
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.out + result.err, HasSubstr(row->told));
        EXPECT_THAT(result.out + result.err, Not(HasSubstr("Releasing to S3 bucket")))
            << "refused before anything else";
    }
}

} // namespace
} // namespace tarvo::test
