// `tarvo apps delete` as a user meets it: the real program, the fake service behind the
// "serverURL" setting, a private keyring, and the stored state read back with python3's plistlib
// and `secret-tool`, as another program would see it.

#include "KeyChain/MacKeyChainStore.hpp"
#include "Models/LocalApp.hpp"
#include "Platform/PreferencesSuite.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/Storage/UserDefaultsStorageController.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeService.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;

namespace {

// The identifier is also spelled out in the script of storedState(), in the service names given to
// itemsOf() and in expected texts. A change here has to be made in those places too.
constexpr const char* bundleId = "com.example.demo";

// The order of the members matters: the account is created on the service, so the service must be
// declared before it. The settings controller opens the same suite that the started program reads,
// which is how stored apps reach it.
struct AppsDelete : testing::Test {
    FakeService service;
    FakeService::Account user = service.addUser("ada@example.com", "analytical-engine", "Ada");
    UserDefaultsStorageController settings{std::string(PreferencesSuite::sharedSuiteName)};

    AppsDelete() {
        PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", service.baseUrl());
    }

    // Appends to the stored list instead of replacing it, and gives each entry an id of its own.
    // Two calls therefore leave two entries with the same bundle identifier, in the order of the
    // calls.
    LocalApp storeLocalApp(const std::string& name) {
        LocalApp app = LocalApp::mock();
        app.id = Uuid::random();
        app.name = name;
        app.bundleIdentifier = bundleId;
        // With no list stored yet, the first app starts from an empty one.
        std::vector<LocalApp> apps = settings.get<std::vector<LocalApp>>(LocalAppRepository::storageKey)
                                         .value_or(std::vector<LocalApp>{});
        apps.push_back(app);
        settings.set(apps, LocalAppRepository::storageKey);
        return app;
    }

    /// The app's S3 access key, update key and release settings, as `release` leaves them.
    void storeLocalItems() {
        MacKeyChainStore::shared().setS3Credentials({"AKIADEMO", SecretText("demo-secret")}, bundleId);
        // The tests here count this item and do not sign with it, so 32 equal bytes do for each
        // half of the key.
        MacKeyChainStore::shared().setSparklePrivateKey(SecretBytes(std::vector<std::uint8_t>(32, 7)),
                                                        std::vector<std::uint8_t>(32, 9), bundleId);
        settings.setReleaseSettings(
            ReleaseSettings{.codesignIdentity = {.hash = "1", .name = "Dev", .teamID = "T"},
                            .keychainProfile = "notary",
                            .dmgEnabled = true},
            bundleId);
    }

    // The account's token goes in through the environment, so no login is needed first. The input
    // is not a terminal here, so the program cannot ask its questions; deletions run through this
    // pass --yes.
    ChildResult tarvo(const std::vector<std::string>& arguments, const std::string& typed = {}) {
        std::vector<std::string> argv = {(buildDir() / "bin" / "tarvo").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runChild(argv, {.setEnvironment = {{"TARVO_TOKEN", user.token}}, .input = typed});
    }

    /// The same in a pseudo-terminal, so that the program may ask; `typed` is fed to it.
    ChildResult tarvoInTerminal(const std::vector<std::string>& arguments, const std::string& typed) {
        // The script tool hands the command to a shell as one string. The quotes keep an argument
        // with spaces whole, so an argument must hold no single quote itself, and the path of the
        // program, which goes in bare, no space.
        std::string command = (buildDir() / "bin" / "tarvo").string();
        for (const auto& argument : arguments)
            command += " '" + argument + "'";
        // The option e makes script end with the status of the program, and /dev/null takes its
        // log. A terminal carries both output streams and the echo of the typed answer, which is
        // why callers search result.out for parts instead of comparing it whole.
        return runChild({"script", "-qec", command, "/dev/null"},
                        {.setEnvironment = {{"TARVO_TOKEN", user.token}, {"TERM", "dumb"}}, .input = typed});
    }

    /// What python3's plistlib reads in the suite file: the stored apps' names, and whether the
    /// app's release settings are there.
    static std::string storedState() {
        // The list is JSON text inside a property list value, hence the two decoding steps. Names
        // are joined by commas and followed by a space and True or False: two apps with settings
        // print "First,Second True", and neither app nor settings print " False" with its leading
        // space.
        const std::string script = "import json, plistlib, sys\n"
                                   "with open(sys.argv[1], 'rb') as f:\n"
                                   "    suite = plistlib.load(f)\n"
                                   "apps = json.loads(suite.get('localApps', b'[]'))\n"
                                   "print(','.join(app['name'] for app in apps), "
                                   "'releaseSettings.com.example.demo' in suite)\n";
        auto result = runChild({"python3", "-c", script,
                                PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->path().string()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }

    /// How many keychain items `secret-tool` finds under the service name.
    static int itemsOf(const std::string& service) {
        // Each item found starts with a line in square brackets. The first bracket may stand at
        // the very start of the output; the later ones count only after a line break, so a bracket
        // inside a value is passed over. Two items give 2, and no output gives 0.
        auto result = runChild({"secret-tool", "search", "--all", "service", service});
        int count = 0;
        for (std::size_t at = result.out.find('['); at != std::string::npos;
             at = result.out.find("\n[", at + 1))
            ++count;
        return count;
    }
};

} // namespace

TEST_F(AppsDelete, ALocalAppGoesWithItsKeysAndSettings) {
    storeLocalApp("Demo");
    storeLocalItems();
    // These make sure that the app, its settings and both keys are there, since the empty state
    // after the deletion would otherwise prove nothing.
    ASSERT_EQ(storedState(), "Demo True\n");
    ASSERT_EQ(itemsOf("tarvo.s3.com.example.demo"), 1);
    ASSERT_EQ(itemsOf("tarvo.sparkle.com.example.demo"), 1);

    auto result = tarvo({"apps", "delete", "-b", bundleId, "--yes"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "✔ Deleted Demo\n");
    // No name before the space and False after it: the entry and its release settings are both
    // gone.
    EXPECT_EQ(storedState(), " False\n");
    EXPECT_EQ(itemsOf("tarvo.s3.com.example.demo"), 0);
    EXPECT_EQ(itemsOf("tarvo.sparkle.com.example.demo"), 0);

    // Gone now: the next run finds nothing to delete.
    auto again = tarvo({"apps", "delete", "-b", bundleId, "--yes"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.out, std::string("App not found: ") + bundleId + "\n");
}

TEST_F(AppsDelete, NoAtTheQuestionChangesNothing) {
    storeLocalApp("Demo");
    storeLocalItems();
    // Without --yes and in a terminal, the program asks. Declining is a normal end, so the status
    // is 0 and the entry, settings and key are found as they were.
    auto result = tarvoInTerminal({"apps", "delete", "-b", bundleId}, "n\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.out, HasSubstr("Delete \"Demo\" (com.example.demo)? This removes local config and "
                                      "credentials."));
    EXPECT_THAT(result.out, HasSubstr("Cancelled."));
    EXPECT_EQ(storedState(), "Demo True\n");
    EXPECT_EQ(itemsOf("tarvo.sparkle.com.example.demo"), 1);
}

TEST_F(AppsDelete, AServiceAppGoesOnTheServiceAndLeavesThisMachineAlone) {
    const std::string appId = service.addApp(user.id, "Hosted Demo", bundleId)["id"];
    // Stores keys and settings under the same bundle identifier but no local app, so there is
    // something on this machine that the deletion could wrongly take along.
    storeLocalItems();
    auto result = tarvo({"apps", "delete", "-b", bundleId, "--yes"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "✔ Deleted Tarvo-hosted app Hosted Demo\n");
    EXPECT_THAT(tarvo({"apps", "list"}).out, testing::Not(HasSubstr("Hosted Demo")));
    EXPECT_EQ(itemsOf("tarvo.sparkle.com.example.demo"), 1);
    // No app name, because none was stored, but the release settings are still there.
    EXPECT_EQ(storedState(), " True\n");
}

// The identifier belongs to a local app and to a service app at once. Deleting the local one takes
// what it alone uses, the S3 key and the release settings, and leaves the update key and the
// service app.
TEST_F(AppsDelete, ChoosingTheLocalCopyKeepsTheKeyThatTheServiceAppsUpdatesNeed) {
    service.addApp(user.id, "Hosted Demo", bundleId);
    storeLocalApp("Demo");
    storeLocalItems();

    // The choice cannot be asked without a terminal, --yes or not: nothing happens.
    auto refused = tarvo({"apps", "delete", "-b", bundleId, "--yes"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.out, HasSubstr("exists in both"));
    EXPECT_EQ(storedState(), "Demo True\n");

    // The 2 picks the second entry of the list, the local app. No further answer is typed, because
    // --yes settles the confirmation.
    auto result = tarvoInTerminal({"apps", "delete", "-b", bundleId, "--yes"}, "2\n");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out,
                HasSubstr("App com.example.demo exists in both. Which would you like to delete?"));
    EXPECT_THAT(result.out, HasSubstr("Tarvo-hosted (Hosted Demo)"));
    EXPECT_THAT(result.out, HasSubstr("Local S3 (Demo)"));
    EXPECT_THAT(result.out, HasSubstr("Deleted Demo"));
    EXPECT_EQ(storedState(), " False\n");
    EXPECT_EQ(itemsOf("tarvo.s3.com.example.demo"), 0);
    // The S3 key above is gone while this one stays: updates of the service app are still signed
    // with it.
    EXPECT_EQ(itemsOf("tarvo.sparkle.com.example.demo"), 1);
    EXPECT_THAT(tarvo({"apps", "list"}).out, HasSubstr("Hosted Demo"));
}

// Keys and release settings are stored by bundle identifier and not by entry. As long as one entry
// with that identifier is left, the others must not take them along.
TEST_F(AppsDelete, AnotherStoredEntryOfTheIdentifierKeepsTheSharedItems) {
    storeLocalApp("First");
    storeLocalApp("Second");
    storeLocalItems();
    auto result = tarvo({"apps", "delete", "-b", bundleId, "--yes"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    // Of two matching entries, the one stored first is deleted.
    EXPECT_EQ(result.out, "✔ Deleted First\n");
    EXPECT_EQ(storedState(), "Second True\n");
    EXPECT_EQ(itemsOf("tarvo.s3.com.example.demo"), 1);
    EXPECT_EQ(itemsOf("tarvo.sparkle.com.example.demo"), 1);
}

TEST_F(AppsDelete, ARefusedServiceDeletionIsReported) {
    // The path of the faulty route holds the id that the service gave the app, so the app has to
    // exist before the fault can be set.
    const std::string appId = service.addApp(user.id, "Hosted Demo", bundleId)["id"];
    service.failWith("DELETE", "/v1/apps/" + appId, 403);
    auto result = tarvo({"apps", "delete", "-b", bundleId, "--yes"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "Failed to delete: You have no permission to access this resource.\n");
}
