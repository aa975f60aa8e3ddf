/*
 * Tests the listing and deletion of apps from the command line, where apps hosted by the service
 * meet self-hosted ones kept in the local settings. The tests prepare the fake service and the
 * stored list, run a command, and compare its output, its status and what is left in the store. A
 * failing service must not hide the local apps from a listing, and a deletion must stop when a
 * server error leaves open who hosts the app. One test starts the built program as a child
 * process, to measure how long a slow service can hold it.
 */
#include "MemoryKeyChain.hpp"
#include "ServiceBackedRunner.hpp"
#include "TableCells.hpp"

#include "Platform/PreferencesSuite.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "support/ChildProcess.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/SettingsFixture.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;

namespace {

// The feed address is expected to be the public base, then the prefix if there is one, then the
// appcast path: the prefix "alpha" gives apps/alpha/appcast.xml, while an empty or absent prefix
// gives apps/appcast.xml.
LocalApp storedApp(const std::string& name, const std::string& bundleIdentifier,
                   std::optional<std::string> prefix) {
    LocalApp app = LocalApp::mock();
    // A fresh id for each app, so that several stored ones stay distinct whatever id the mock has.
    app.id = Uuid::random();
    app.name = name;
    app.bundleIdentifier = bundleIdentifier;
    app.storage.s3.publicBaseURL = Url::constant("https://dl.example.com/apps");
    app.storage.s3.pathPrefix = std::move(prefix);
    app.storage.s3.appcastPath = "appcast.xml";
    return app;
}

// Replaces the whole stored list, so a second call drops what the first one stored.
void store(const std::vector<LocalApp>& apps) {
    CommandEnvironment::defaultSettings()->set(apps, LocalAppRepository::storageKey);
}

std::string appcastOf(const FakeService::Json& app) { return app["appcastURL"].get<std::string>(); }

} // namespace

TEST(AppsListCommand, ServiceAppsComeFirstInTheirOrderThenTheStoredOnes) {
    ServiceBackedRunner runner;
    // Added in reverse alphabetical order, so a listing sorted by name would fail the check.
    auto zeta = runner.service.addApp(runner.user.id, "Zeta", "com.example.zeta");
    auto alpha = runner.service.addApp(runner.user.id, "Alpha", "com.example.alpha");
    // The same bundle identifier on both sides is two rows, one per hosting.
    store({storedApp("Alpha Local", "com.example.alpha", "alpha"),
           storedApp("Plain", "com.example.plain", "")});

    auto result = runner.run({"apps", "list"});
    EXPECT_EQ(result.status, 0);
    std::vector<std::vector<std::string>> expected = {
        {"Name", "Bundle ID", "Hosting", "Appcast URL"},
        {"Zeta", "com.example.zeta", "Tarvo", appcastOf(zeta)},
        {"Alpha", "com.example.alpha", "Tarvo", appcastOf(alpha)},
        {"Alpha Local", "com.example.alpha", "S3", "https://dl.example.com/apps/alpha/appcast.xml"},
        {"Plain", "com.example.plain", "S3", "https://dl.example.com/apps/appcast.xml"},
    };
    EXPECT_EQ(tableRows(result.out), expected) << "nothing but the table, in this order:\n" << result.out;
}

TEST(AppsListCommand, AStoredAppThisVersionCannotReadIsToldOfAndTheOthersListed) {
    installSettingsWithANewerApp();
    // The stored text is taken before the run and compared at the end, so a listing that rewrote
    // the settings without the unreadable entry would be caught.
    const std::string before = storedLocalApps();
    ServiceBackedRunner runner;

    auto result = runner.run({"apps", "list"});
    // An unreadable entry is only a warning: the status stays 0, unlike after a failed service
    // listing, which ends with 1.
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::vector<std::string>> expected = {
        {"Name", "Bundle ID", "Hosting", "Appcast URL"},
        {"First", "com.example.First", "S3", "https://dl.example.com/apps/first/appcast.xml"},
        {"Second", "com.example.Second", "S3", "https://dl.example.com/apps/second/appcast.xml"},
    };
    EXPECT_EQ(tableRows(result.out), expected) << result.out;
    EXPECT_THAT(result.err, HasSubstr("One stored self-hosted app could not be read (it may come from a "
                                      "newer version of Tarvo, or be damaged); it is kept as it is and not "
                                      "shown."));
    EXPECT_EQ(storedLocalApps(), before);
}

TEST(AppsListCommand, AFailedServiceListingIsToldForWhatItIsAndTheLocalAppsAreListed) {
    struct Case {
        const char* name;
        bool signedIn;
        // 0 leaves the service answering normally, so the row has to fail for another reason: no
        // token, or the wrong scheme.
        int failStatus;
        std::string body;
        bool plainServerOverTls;
        /// The beginning of what standard error says.
        std::string told;
        bool signedOut = false;
    };
    // A row with nothing to tell must end with 0 and an empty standard error; the others end with
    // 1. The refused token is both told as a failure and noted as a sign-out. The garbage row
    // answers 200, so the request itself succeeds and only the decoding fails.
    const Case cases[] = {
        {"no token", false, 0, "", false, "", true},
        {"server error", true, 500, "", false, "A server error with the code 500 occurred."},
        {"refused token", true, 401, R"({"message": "Invalid API token"})", false, "Invalid API token", true},
        {"garbage", true, 200, "<html>not json</html>", false,
         "There was an error when decoding the response."},
        {"TLS to a plain server", true, 0, "", true, "The secure connection to 127.0.0.1 failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceBackedRunner runner(c.signedIn);
        // The service does hold an app, so the check that it is not shown has something to catch.
        runner.service.addApp(runner.user.id, "Hosted", "com.example.hosted");
        if (c.failStatus)
            runner.service.failWith("GET", "/v1/users/apps", c.failStatus, c.body);
        if (c.plainServerOverTls) {
            // Everything from the first colon on is kept, so only the scheme changes and the TLS
            // handshake meets a server that speaks plain HTTP on the same host and port.
            std::string url = runner.service.baseUrl();
            PreferencesSuite::named(PreferencesSuite::sharedSuiteName)
                ->setString("serverURL", "https" + url.substr(url.find(':')));
        }
        store({storedApp("Demo", "com.example.demo", std::nullopt)});

        auto result = runner.run({"apps", "list"});
        // The local apps are listed all the same; a told failure still ends with 1.
        EXPECT_EQ(result.status, c.told.empty() ? 0 : 1);
        EXPECT_THAT(result.out, HasSubstr("Demo"));
        EXPECT_THAT(result.out, testing::Not(HasSubstr("Hosted")));
        // Only a missing or refused token is a sign-out; a failing service is not.
        EXPECT_THAT(result.out,
                    testing::EndsWith(std::string("https://dl.example.com/apps/appcast.xml\n\n") +
                                      (c.signedOut ? "Note: Not logged in. Showing local apps only.\n"
                                                   : "Note: Tarvo-hosted apps could not be listed. Showing "
                                                     "local apps only.\n")));
        // The failure's own text, on one line of its own.
        if (c.told.empty())
            EXPECT_EQ(result.err, "");
        else
            EXPECT_THAT(result.err, testing::AllOf(testing::StartsWith(c.told), testing::EndsWith("\n"),
                                                   testing::Not(HasSubstr("\n\n"))));
    }
}

TEST(AppsListCommand, AnAppWhoseNamesHoldControlCharactersIsListedCleanedWithTheOthers) {
    // The service builds each app's feed address from its bundle identifier, odd characters and all.
    auto app = [](const std::string& name, const std::string& bundle) {
        return FakeService::Json{{"id", Uuid::random().toString()},
                                 {"name", name},
                                 {"bundleIdentifier", bundle},
                                 {"appcastURL", "https://appcast.tarvo.example/" + bundle + "/appcast.xml"},
                                 {"stripeManagedPayments", false},
                                 {"releases", FakeService::Json::array()}};
    };
    ServiceBackedRunner runner;
    const FakeService::Json apps = {app("Plain", "com.example.plain"), app("Odd", "com.example.\x1b[31modd"),
                                    app("Evil\u202E", "com.example.\u202Elive"),
                                    app("Last", "com.example.last")};
    // With the status 200 this hook serves the handmade list as an ordinary answer, so the odd
    // characters reach the program through its normal decoding.
    runner.service.failWith("GET", "/v1/users/apps", 200, apps.dump());

    auto result = runner.run({"apps", "list"});
    EXPECT_EQ(result.status, 0) << result.err;
    // In the name and bundle columns the whole colour sequence goes, not just its escape byte,
    // which leaves com.example.odd. The address column keeps the characters percent-encoded: the
    // escape byte is %1B, the bracket %5B, and U+202E, three bytes in UTF-8, is %E2%80%AE.
    const std::vector<std::vector<std::string>> expected = {
        {"Name", "Bundle ID", "Hosting", "Appcast URL"},
        {"Plain", "com.example.plain", "Tarvo",
         "https://appcast.tarvo.example/com.example.plain/appcast.xml"},
        {"Odd", "com.example.odd", "Tarvo",
         "https://appcast.tarvo.example/com.example.%1B%5B31modd/appcast.xml"},
        {"Evil", "com.example.live", "Tarvo",
         "https://appcast.tarvo.example/com.example.%E2%80%AElive/appcast.xml"},
        {"Last", "com.example.last", "Tarvo", "https://appcast.tarvo.example/com.example.last/appcast.xml"},
    };
    EXPECT_EQ(tableRows(result.out), expected) << result.out;
    EXPECT_THAT(result.err,
                HasSubstr("Some names or bundle IDs hold control characters; they are shown without them."));
}

TEST(AppsListCommand, AServiceThatTricklesCannotHoldTheListing) {
    // One byte every three seconds: never silent for the stall limit, never done either.
    LoopbackHttpServer server;
    server.setHandler([](const RecordedRequest&) {
        // The body is 1002 bytes, which at this pace would take about 50 minutes. The gap of 3
        // seconds stays under the stall limit of 4, so only a bound on the whole listing can end
        // it in time. Leading spaces are valid JSON whitespace, so the complete text would be an
        // ordinary empty list.
        CannedResponse trickling{.status = 200, .body = std::string(1000, ' ') + "[]"};
        trickling.trickle = std::chrono::seconds(3);
        return std::optional(trickling);
    });
    // The child shares no memory with the test: the server's address reaches it through the stored
    // preferences, the token and the stall limit through its environment.
    PreferencesSuite::standard().setString("serverURL", server.baseUrl());
    const auto started = std::chrono::steady_clock::now();
    const ChildResult result =
        runChild({(buildDir() / "bin" / "tarvo").string(), "apps", "list"},
                 {.setEnvironment = {{"TARVO_TOKEN", "token"}, {"TARVO_TRANSFER_STALL_TIMEOUT", "4"}},
                  .timeout = std::chrono::seconds(60)});
    // Half the child's time-out, so a run stopped by the test's own limit cannot pass as one that
    // gave up by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_TRUE(result.exitCode.has_value()) << "still running at the test's time-out";
    // Rules out a child that was quick only because it never reached the server.
    EXPECT_FALSE(server.requests().empty());
}

TEST(AppsListCommand, WithoutAnyAppOneNoteSaysWhatToDo) {
    ServiceBackedRunner signedOut(false);
    EXPECT_EQ(signedOut.run({"apps", "list"}).out, "No local apps found. Log in to see Tarvo-hosted apps.\n");
    ServiceBackedRunner signedIn;
    // An unreadable stored list counts as none.
    CommandEnvironment::defaultSettings()->setData(LocalAppRepository::storageKey, "[{\"broken\":");
    auto result = signedIn.run({"apps", "list"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "No apps found. Run `tarvo setup` to get started.\n");
}

TEST(AppsListCommand, TheGroupAloneShowsItsHelp) {
    CommandRunner runner;
    for (const std::string group : {"apps", "releases"}) {
        auto result = runner.run({group});
        EXPECT_EQ(result.status, 0) << group;
        EXPECT_EQ(result.out, runner.run({group, "--help"}).out) << group;
        EXPECT_THAT(result.out, HasSubstr("Examples:\n  tarvo " + group + " list")) << group;
        EXPECT_THAT(result.out, HasSubstr("  delete ")) << group;
    }
    // Where the status after a printed failure is 1, the help says so.
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"apps", "delete"}, {"products", "list"}, {"licenses", "revoke"}}) {
        auto help = runner.run({command[0], command[1], "--help"});
        EXPECT_THAT(help.out, HasSubstr("and\nwith 1 after a reported failure."))
            << command[0] << " " << command[1];
    }
    // A call without its options ends with 64, which keeps it apart from the 1 of a reported
    // failure.
    EXPECT_EQ(runner.run({"apps", "delete"}).status, 64);
    EXPECT_EQ(runner.run({"releases", "list"}).status, 64);
}

TEST(AppsDeleteCommand, AStoredListThatCannotBeWrittenIsAFailure) {
    ServiceBackedRunner runner;
    // Only the write is overridden, so the run can still read the list and find the app; the
    // failure comes at saving.
    struct LockedStore : MockStorageController {
        void setData(const std::string&, std::string) override {
            throw std::runtime_error("suite is locked");
        }
    };
    // Filled as an ordinary store first, because the locked one refuses setData. Its contents are
    // then assigned to the locked store's storage directly, which bypasses the override.
    MockStorageController seeded;
    seeded.set(std::vector<LocalApp>{storedApp("Demo", "com.example.demo", "demo")},
               LocalAppRepository::storageKey);
    runner.environment.openSettings = [stored = seeded.storage] {
        auto store = std::make_unique<LockedStore>();
        store->storage = stored;
        return store;
    };
    auto result = runner.run({"apps", "delete", "-b", "com.example.demo", "--yes"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Failed to delete: suite is locked\n");
}

TEST(AppsDeleteCommand, AFailingServiceIsNeitherAMissingAppNorAChoiceOfTheLocalOne) {
    struct Case {
        const char* name;
        int failStatus;
        bool stored;
        std::string out;
        int status;
    };
    // Only a 404 settles that the service does not host the app, and then the local one is deleted
    // if there is one. After 500 or 503 the run cannot tell whether the service hosts it too, so
    // it ends with 1 even when a local app has that bundle identifier.
    const Case cases[] = {
        {"a server error, nothing stored", 500, false,
         "Could not check whether the Tarvo service hosts com.example.demo: A server error with the code "
         "500 occurred.\n",
         1},
        {"a server error, a local app stored", 503, true,
         "Could not check whether the Tarvo service hosts com.example.demo: A server error with the code "
         "503 occurred.\n",
         1},
        {"not on the service", 404, false, "App not found: com.example.demo\n", 1},
        {"not on the service, a local app stored", 404, true, "✔ Deleted Demo\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceBackedRunner runner;
        runner.service.failWith("GET", "/v1/apps/com.example.demo/details", c.failStatus, "");
        // Written for every row, even when empty, so no app from an earlier row is left in the
        // settings.
        store(c.stored ? std::vector{storedApp("Demo", "com.example.demo", "demo")}
                       : std::vector<LocalApp>{});
        auto result = runner.run({"apps", "delete", "-b", "com.example.demo", "--yes"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        // Nothing was removed where the service could not be asked.
        if (c.stored && c.status == 1) {
            EXPECT_EQ(LocalAppRepository(CommandEnvironment::defaultSettings(), nullptr).listStored().size(),
                      1u);
        }
    }
}

// The stored app and its update key go under different conditions. Installed copies check updates
// against that key, so it must outlast a deletion that left open whether the service still hosts
// the app.
TEST(AppsDeleteCommand, OnlyTheServicesWordThatItHostsNoSuchAppLetsTheUpdateKeyGo) {
    struct Case {
        const char* name;
        /// The token the run sends; none: nobody is signed in.
        std::optional<std::string> token;
        /// The body of a 404 the service's address answers the look-up with; none: the service's
        /// own answer (the app is not there).
        std::optional<std::string> page;
        int status;
        /// What the run says; every row but the last keeps the update key.
        const char* told;
        bool localGone;
    };
    // The first two rows delete the local app but keep the update key, as the service gave no word
    // on hosting. The third keeps everything, because a 404 with a foreign page proves nothing.
    const Case cases[] = {
        {"nobody signed in", std::nullopt, std::nullopt, 0,
         "The update key of com.example.demo stays in the keychain: nobody is signed in", true},
        {"the sign-in is refused", "an-ended-token", std::nullopt, 0,
         "stays in the keychain: the Tarvo service refused the sign-in", true},
        {"a web page says not found", "", "<html><body>404 Not Found</body></html>", 1,
         "Could not check whether the Tarvo service hosts com.example.demo: The service's address "
         "answered \"not found\" with a page that is not the Tarvo service's",
         false},
        {"the service hosts no such app", "", std::nullopt, 0, "Deleted Demo", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceBackedRunner runner(false);
        // One keychain is handed to both ways the run can open it, so the checks below see
        // whatever either of them removed.
        auto keyChain = std::make_shared<MemoryKeyChain>();
        runner.environment.openKeyChain = [keyChain] { return keyChain; };
        if (c.token)
            runner.environment.variables["TARVO_TOKEN"] = c.token->empty() ? runner.user.token : *c.token;
        // The runner is captured by reference, so the container gets the variables as they are
        // when it is made, including a token set above.
        runner.environment.makeContainer = [&runner, keyChain] {
            return DependencyContainer::make(runner.environment.variables, keyChain,
                                             CommandEnvironment::defaultSettings());
        };
        if (c.page)
            runner.service.failWith("GET", "/v1/apps/com.example.demo/details", 404, *c.page);
        store({storedApp("Demo", "com.example.demo", "demo")});
        keyChain->appKeys["com.example.demo"] = SecretBytes(std::vector<std::uint8_t>(32, 7));
        keyChain->credentials["com.example.demo"] = {"AKIADEMO", SecretText("demo-secret")};

        auto result = runner.run({"apps", "delete", "-b", "com.example.demo", "--yes"});
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        EXPECT_THAT(result.out, HasSubstr(c.told));
        EXPECT_EQ(LocalAppRepository(CommandEnvironment::defaultSettings(), nullptr).listStored().empty(),
                  c.localGone);
        // The credentials go exactly when the stored app goes, whatever becomes of the update key.
        EXPECT_EQ(keyChain->credentials.count("com.example.demo"), c.localGone ? 0u : 1u);
        const bool serviceSaidSo = c.token && c.token->empty() && !c.page;
        EXPECT_EQ(keyChain->appKeys.count("com.example.demo"), serviceSaidSo ? 0u : 1u);

        // With nothing stored any more, the run says why it could not look on the service.
        if (c.localGone && !serviceSaidSo) {
            // The first two rows come here. Their first run ended with 0 because there was a local
            // app to delete; now there is none, so being unable to ask the service makes the run a
            // failure.
            auto again = runner.run({"apps", "delete", "-b", "com.example.demo", "--yes"});
            EXPECT_EQ(again.status, 1);
            EXPECT_THAT(again.out, HasSubstr("App not found: no self-hosted app com.example.demo is stored"));
            EXPECT_THAT(again.out, HasSubstr("Run `tarvo login` to delete a Tarvo-hosted app."));
        }
    }
}
