// The releases group over a service-hosted app (the self-hosted side runs in the keyring tests,
// since its access key lives in the keychain).

#include "ServiceBackedRunner.hpp"
#include "TableCells.hpp"

#include "TarvoAPI/APITestSupport.hpp"
#include "TarvoCLI/Commands/Releases/ReleasesListCommand.hpp"
#include "TarvoCLI/Commands/Releases/ReleasesUpdateCommand.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Support/ByteCountText.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "support/ForwardingProxy.hpp"

#include <thread>

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;
using Json = FakeService::Json;

namespace {

constexpr const char* bundleId = "com.example.Notes";

// Runs the commands against a fake service that already holds one app of the signed-in user.
// Member order matters: appId is made by calling into runner, so runner has to be declared, and
// thus built, before it. GoogleTest builds a new fixture for each test, so releases seeded in one
// are not seen in the next.
struct ServiceReleases : testing::Test {
    ServiceBackedRunner runner;
    std::string appId = runner.service.addApp(runner.user.id, "Notes", bundleId)["id"];

    std::string seed(const Json& fields) { return runner.service.addRelease(appId, fields)["id"]; }
    // Wraps the words a test gives into a full command line: {"list"} becomes releases list -b
    // com.example.Notes. The vector is taken by value because it is extended on both sides. The
    // typed text is what the command reads as its input, empty unless a question is to be
    // answered.
    CommandRunner::Result releases(std::vector<std::string> arguments, const std::string& typed = {}) {
        arguments.insert(arguments.begin(), "releases");
        arguments.insert(arguments.end(), {"-b", bundleId});
        return runner.run(arguments, typed);
    }
    // Reads the release from the service itself, so a test checks what was written and not what
    // the command printed. The lookup is dereferenced unchecked, so the release must exist; tests
    // of deletion ask runner.service.release(id) directly.
    Json stored(const std::string& id) { return *runner.service.release(id); }
};

} // namespace

TEST_F(ServiceReleases, ListSortsByBuildKeepingTiesInTheServicesOrder) {
    // Builds are seeded as 5, 7, 5. The highest build comes first, so b moves above a, while a and
    // c tie at 5 and stay in seeding order. A size of 0 is shown as a dash, not as 0 bytes.
    const std::string a = seed({{"bundleVersion", 5}, {"bundleVersionString", "1.1"}, {"fileSize", 0}});
    // Sets all the flags at once to fix the order of the status words: draft or published, then
    // channel, critical and phased. The channel nightly-build is shown with each part capitalised,
    // and 12345678 bytes round to 12.3 MB.
    const std::string b = seed({{"bundleVersion", 7},
                                {"bundleVersionString", "1.3"},
                                {"channel", "nightly-build"},
                                {"isPublished", false},
                                {"isCritical", true},
                                {"isPhasedRollout", true},
                                {"fileSize", 12345678}});
    const std::string c = seed({{"bundleVersion", 5}, {"bundleVersionString", "1.1b"}, {"fileSize", 999}});
    auto result = releases({"list"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(tableRows(result.out), (std::vector<std::vector<std::string>>{
                                         {"ID", "Version", "Build", "Status", "Size"},
                                         {b, "1.3", "7", "Draft, Nightly-Build, Critical, Phased", "12.3 MB"},
                                         {a, "1.1", "5", "Published", "-"},
                                         {c, "1.1b", "5", "Published", "999 bytes"},
                                     }));
}

TEST_F(ServiceReleases, FailuresEndWithStatus1AndEmptyListsWith0) {
    // A stored self-hosted app whose identifier differs only in case is another app.
    LocalApp local = LocalApp::mock();
    local.bundleIdentifier = "com.example.notes";
    // Stored before the list runs, so a lookup that ignored case would have two candidates for the
    // identifier. The expected text names the service's app, which has no releases yet.
    CommandEnvironment::defaultSettings()->set(std::vector<LocalApp>{local}, LocalAppRepository::storageKey);
    EXPECT_EQ(releases({"list"}).out, std::string("No releases found for ") + bundleId + ".\n");

    // Goes through runner.run because releases() would append the identifier of the app that does
    // exist. Both the ID and the app are wrong here, so the message shows which of the two is
    // checked first.
    auto unknown = runner.run({"releases", "delete", "not-a-uuid", "-b", "com.example.Missing"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "Failed to delete release: App not found.\n") << "the lookup is told, not the ID";

    ServiceBackedRunner signedOut(false);
    auto refused = signedOut.run({"releases", "list", "-b", bundleId});
    EXPECT_EQ(refused.status, 1);
    // The service's own text for a request without a token.
    EXPECT_EQ(refused.out, "Failed to fetch releases: Missing or invalid bearer token.\n");
}

TEST_F(ServiceReleases, TheIdIsCheckedThenLookedUpAsTyped) {
    const std::string id = seed({});
    std::string lower = id;
    // The cast to unsigned char is needed because tolower is undefined for negative char values
    // other than EOF.
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // A malformed ID gets its own message, which differs from that of a well-formed ID with no
    // release behind it.
    auto invalid = releases({"update", "1234", "--published", "false"});
    EXPECT_EQ(invalid.status, 1);
    EXPECT_EQ(invalid.out, "Invalid release ID: 1234\n");
    // A well-formed ID that no release has: it passes the format check and fails in the lookup.
    // With --yes there is no question to answer.
    const std::string other = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    auto missing = releases({"delete", other, "--yes"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "Release " + other + " not found for " + bundleId + ".\n");

    // The same ID in lower case must reach the same release, so the comparison cannot depend on
    // the case of its letters.
    auto found = releases({"update", lower, "--published", "false"});
    EXPECT_EQ(found.status, 0) << found.out;
    EXPECT_FALSE(stored(id)["isPublished"].get<bool>());
}

TEST_F(ServiceReleases, UpdateSendsTheChangedReleaseAndSaysWhatItIgnored) {
    const std::string id =
        seed({{"channel", "beta"}, {"bundleVersionString", "2.0"}, {"releaseNotes", "Old"}});
    // Three readings in one run: the channel is trimmed and stable means the default one, so the
    // stored field goes away; YES counts as true whatever its case; and empty release notes are a
    // given value that clears the old text, unlike leaving the option out.
    auto result =
        releases({"update", id, "--channel", " stable ", "--critical", "YES", "--release-notes", ""});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, "✔ Updated release 2.0\n");
    EXPECT_EQ(result.err, "");
    Json release = stored(id);
    EXPECT_FALSE(release.contains("channel"));
    EXPECT_TRUE(release["isCritical"].get<bool>());
    EXPECT_EQ(release["releaseNotes"], "");

    // An unreadable word changes nothing and says so on stderr.
    auto typo = releases({"update", id, "--published", "flase"});
    EXPECT_EQ(typo.status, 0);
    EXPECT_EQ(typo.out, "No changes specified. Use --published, --channel, --critical, --phased-rollout, or "
                        "--release-notes.\n");
    EXPECT_EQ(typo.err, "warning: --published takes true or false; ignoring 'flase'.\n");
    EXPECT_TRUE(stored(id)["isPublished"].get<bool>());

    // On its own the old option still works: true becomes the channel beta, with a warning.
    auto beta = releases({"update", id, "--beta", "true"});
    EXPECT_EQ(beta.err, "warning: --beta is deprecated; use --channel instead.\n");
    EXPECT_EQ(stored(id)["channel"], "beta");
    // When both are given --channel wins and --beta is passed over without a warning. Had the
    // false been applied, it would have cleared the channel.
    auto both = releases({"update", id, "--channel", "nightly-build", "--beta", "false"});
    EXPECT_EQ(both.err, "");
    EXPECT_EQ(stored(id)["channel"], "nightly-build");

    // One name for each way to be refused: an upper-case letter, a word that is not allowed
    // although its letters are fine, and a name of 51 characters, which is too long.
    for (const std::string& bad : std::vector<std::string>{"Beta", "unreleased", std::string(51, 'a')}) {
        // The valid --published false goes along to show that a bad channel stops the whole
        // update, not just its own field.
        auto refused = releases({"update", id, "--channel", bad, "--published", "false"});
        EXPECT_EQ(refused.status, 1) << bad;
        EXPECT_THAT(refused.out, HasSubstr("Channel name")) << bad;
        EXPECT_THAT(refused.out, testing::Not(HasSubstr("Failed to update release"))) << bad;
        EXPECT_TRUE(stored(id)["isPublished"].get<bool>()) << bad << ": nothing written";
    }
}

TEST_F(ServiceReleases, DeleteAsksFirstAndNoKeepsTheRelease) {
    const std::string id = seed({{"bundleVersion", 9}, {"bundleVersionString", "3.1"}});
    // Answered at a terminal, as a person would.
    runner.environment.streams.inputIsTerminal = runner.environment.streams.outputIsTerminal = true;
    runner.environment.variables["TERM"] = "dumb";
    // Declining is a normal end with status 0, and the release stays, so the second run below can
    // delete the same one.
    auto declined = releases({"delete", id}, "n\n");
    EXPECT_EQ(declined.status, 0);
    EXPECT_THAT(declined.out, HasSubstr(std::string("Delete release 3.1 (9) for ") + bundleId + "?"));
    EXPECT_THAT(declined.out, HasSubstr("Cancelled.\n"));
    EXPECT_TRUE(runner.service.release(id));

    // An empty line accepts the question, so its default answer is yes.
    auto deleted = releases({"delete", id}, "\n");
    EXPECT_EQ(deleted.status, 0);
    EXPECT_THAT(deleted.out, testing::EndsWith("✔ Deleted release 3.1\n"));
    EXPECT_FALSE(runner.service.release(id));
}

// Checks the rule apart from any service. An empty update leaves the channel alone, set without a
// channel clears it, and set with one replaces it. So a missing option and an empty one differ:
// nullopt gives no change, while an empty or blank text moves the release to the default channel.
// A word --beta cannot read, such as maybe, also gives no change.
TEST(ReleasesUpdateCommand, ChannelUpdatesFromTheTwoOptions) {
    using Update = ReleasesUpdateCommand::ChannelUpdate;
    using Text = std::optional<std::string>;
    struct Case {
        Text channel, beta;
        Update expected;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, std::nullopt, {}},
             {"", std::nullopt, {.set = true}},
             {"  \n", std::nullopt, {.set = true}},
             {"stable", "true", {.set = true}},
             {"beta", std::nullopt, {.set = true, .channel = "beta"}},
             {std::nullopt, "TRUE", {.set = true, .channel = "beta"}},
             {std::nullopt, "0", {.set = true}},
             {std::nullopt, "maybe", {}},
         }) {
        EXPECT_EQ(ReleasesUpdateCommand::resolveChannelUpdate(c.channel, c.beta), c.expected)
            << c.channel.value_or("-") << " " << c.beta.value_or("-");
    }
    // The failure line is reached only if nothing was thrown; an exception of another type would
    // end the test as failed too.
    try {
        ReleasesUpdateCommand::resolveChannelUpdate("Beta", std::nullopt);
        ADD_FAILURE() << "an upper-case channel passed";
    } catch (const CLIError& error) {
        EXPECT_EQ(error.code(), "invalid_argument");
    }
}

TEST(ReleasesListCommand, FileSizesInDecimalUnits) {
    // The pairs sit at the rounding edges. KB are whole, so 1499 gives 1 KB; 999999 would round to
    // 1000 KB and moves up to 1 MB instead. MB have one decimal, so 1250000 gives 1.3, and GB have
    // two, as in 1.05. Trailing zeros are dropped: 12 MB, not 12.0 MB.
    const std::pair<std::int64_t, std::string> cases[] = {
        {1, "1 byte"},           {999, "999 bytes"},        {1000, "1 KB"},      {1499, "1 KB"},
        {999499, "999 KB"},      {999999, "1 MB"},          {1250000, "1.3 MB"}, {12000000, "12 MB"},
        {1050000000, "1.05 GB"}, {2500000000000, "2.5 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(fileSizeText(bytes), text) << bytes;
}

namespace {

using Fault = ForwardingProxy::Fault;

/// The commands reach the service through a proxy that fails some requests on the way.
struct ProxiedReleases : ServiceReleases {
    // The base class is built first, so the service already has its address when the proxy is
    // given it, and the proxy is destroyed before the service it forwards to.
    ForwardingProxy proxy{runner.service.baseUrl()};
    ProxiedReleases() {
        PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", proxy.baseUrl());
    }
};

} // namespace

TEST_F(ProxiedReleases, AnUpdateSendsOnlyWhatWasGivenSoAChangeMadeMeanwhileStays) {
    const std::string id = seed({{"releaseNotes", "Old"}});
    // This run has read the release; another update lands before its own goes out.
    proxy.fail("POST", "/v1/releases/" + id, Fault{.kind = Fault::Kind::hold, .afterForwarding = false});
    std::optional<CommandRunner::Result> result;
    // The command needs a thread of its own, since it blocks while the proxy holds its request. It
    // fills result there, which the test reads only after join, so no lock is needed.
    std::thread run([&] { result = releases({"update", id, "--release-notes", "New"}); });
    ASSERT_TRUE(proxy.waitForHeld(1));
    // Talks to the service directly, past the proxy, so this update is not held and lands while
    // the first one waits.
    makeClient(runner.service.baseUrl(), runner.user.token)
        .updateRelease({.id = *Uuid::parse(id), .isCritical = true});
    proxy.releaseHeld();
    run.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 0) << result->out;
    EXPECT_EQ(stored(id)["releaseNotes"], "New");
    // The command read the release while isCritical was still unset. Sending back the whole
    // release would have undone the other update; sending the notes alone leaves it.
    EXPECT_TRUE(stored(id)["isCritical"].get<bool>()) << "the other update stays";
}

TEST_F(ProxiedReleases, AChangeWhoseAnswerWasLostIsToldAsItIs) {
    // What the command can say after a lost answer: done when a later look shows the change,
    // failed when it was not made, unknown when that look fails as well.
    enum class Outcome { done, failed, unknown };
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::string method;
        Fault fault;
        bool listFails;
        Outcome outcome;
    };
    const Fault cut{.kind = Fault::Kind::cut};
    const Fault after500{.kind = Fault::Kind::status, .status = 500};
    // Answered by the proxy without forwarding, so the service does not see the change; the two
    // faults above strike after it has been made.
    const Fault before503{.kind = Fault::Kind::status, .afterForwarding = false, .status = 503};
    const std::vector<Case> cases = {
        {"update, answer cut", {"update", "", "--published", "false"}, "POST", cut, false, Outcome::done},
        {"update, 500 after it landed",
         {"update", "", "--published", "false"},
         "POST",
         after500,
         false,
         Outcome::done},
        {"update, 503 before",
         {"update", "", "--published", "false"},
         "POST",
         before503,
         false,
         Outcome::failed},
        {"update, answer cut, list fails",
         {"update", "", "--published", "false"},
         "POST",
         cut,
         true,
         Outcome::unknown},
        {"delete, answer cut", {"delete", "", "--yes"}, "DELETE", cut, false, Outcome::done},
        {"delete, 503 before", {"delete", "", "--yes"}, "DELETE", before503, false, Outcome::failed},
        {"delete, answer cut, list fails", {"delete", "", "--yes"}, "DELETE", cut, true, Outcome::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = seed({{"bundleVersionString", "3.1"}});
        proxy.fail(c.method, "/v1/releases/" + id, c.fault);
        // The command must read the app list before it can send its change, and in these cases the
        // change does land, so the failure has to hit a later read.
        if (c.listFails)
            proxy.fail("GET", "/v1/users/apps", Fault{.kind = Fault::Kind::status, .afterForwarding = false},
                       1, 1);
        std::vector<std::string> command = c.command;
        // The table is built before the releases exist, so the ID goes in here, as the word after
        // the subcommand.
        command[1] = id;
        auto result = releases(command);
        const bool isDelete = command[0] == "delete";
        const bool landed = isDelete ? !runner.service.release(id) : !stored(id)["isPublished"].get<bool>();
        // The unknown cases have landed too: the change was made, and the command just cannot
        // tell. They still end with status 1, as the next check shows.
        EXPECT_EQ(landed, c.outcome != Outcome::failed);
        EXPECT_EQ(result.status, c.outcome == Outcome::done ? 0 : 1) << result.out;
        switch (c.outcome) {
        case Outcome::done:
            EXPECT_THAT(result.out, HasSubstr(isDelete ? "Deleted release 3.1" : "Updated release 3.1"));
            break;
        case Outcome::failed:
            EXPECT_THAT(result.out,
                        HasSubstr(isDelete ? "Failed to delete release: " : "Failed to update release: "));
            break;
        // With no proof either way the text must not claim a failure, and it names the command
        // that lets the user find out.
        case Outcome::unknown:
            EXPECT_THAT(result.out, Not(HasSubstr("Failed")));
            EXPECT_THAT(result.out,
                        HasSubstr("may or may not have been made. Check with `tarvo releases list -b "
                                  "com.example.Notes`."));
            break;
        }
    }
}
