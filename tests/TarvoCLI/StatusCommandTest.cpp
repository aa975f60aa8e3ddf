/*
 * Runs `status` and `whoami` with a mock settings store and a token passed through the
 * environment, and compares the printed text. The helper puts the cached user into the store,
 * builds the container from the same variables the runner has, and returns the output. What is
 * printed depends on two independent inputs, the cached user and the token, and the tests go
 * through their combinations. A last test compares the objects handed out by two containers.
 */
#include "CommandRunner.hpp"

#include "KeyChain/MacKeyChainStore.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

/// Runs `status` with the given cached user and installed copies. The keychain cannot be read
/// here (no Secret Service): a token comes from TARVO_TOKEN in `extra` or not at all.
std::string status(const std::optional<User>& cached, std::vector<FoundCLI> copies, Environment extra = {}) {
    CommandRunner runner;
    auto settings = std::make_shared<MockStorageController>();
    if (cached)
        settings->set(*cached, "user");
    for (auto& [name, value] : extra)
        runner.environment.variables[name] = value;
    // Copied after `extra` was merged in, so that the container sees the same token as the runner.
    // A variable added later would not reach this copy.
    auto variables = runner.environment.variables;
    // Captures by value: each container gets its own variables but shares the one settings store
    // through the pointer.
    runner.environment.makeContainer = [=] {
        return DependencyContainer::make(variables, std::make_shared<MacKeyChainStore>(), settings);
    };
    runner.environment.findInstalledCopies = [=] { return copies; };
    auto result = runner.run({"status"});
    // Status 0 is expected for every combination, signed in or not.
    EXPECT_EQ(result.status, 0);
    return result.out;
}

} // namespace

TEST(StatusCommand, ShowsTheCachedUserAndEveryInstalledCopy) {
    User ada{.id = Uuid::random(), .name = "Ada", .email = "ada@example.com"};
    // Each copy is printed as a pair, even where both paths are the same.
    EXPECT_EQ(status(ada,
                     {{"/usr/local/bin/tarvo", "/opt/Tarvo/bin/TarvoCLI"},
                      {"/home/u/.local/bin/tarvo", "/home/u/.local/bin/tarvo"}},
                     {{"TARVO_TOKEN", "ci-token"}}),
              "Authentication\n"
              "  Logged in as ada@example.com\n"
              "\n"
              "CLI Installation\n"
              "  Installed\n"
              "    /usr/local/bin/tarvo -> /opt/Tarvo/bin/TarvoCLI\n"
              "    /home/u/.local/bin/tarvo -> /home/u/.local/bin/tarvo\n");
}

TEST(StatusCommand, WithoutACachedUserOrACopyShowsTheHints) {
    EXPECT_EQ(status(std::nullopt, {}), "Authentication\n"
                                        "  Not logged in\n"
                                        "\n"
                                        "CLI Installation\n"
                                        "  Not installed\n"
                                        "  Run tarvo install to install\n");
}

TEST(StatusCommand, ATokenInTheEnvironmentIsASignInWhetherOrNotAUserIsCached) {
    // Every request of the run carries TARVO_TOKEN: neither status nor whoami says "Not logged in".
    EXPECT_THAT(status(std::nullopt, {}, {{"TARVO_TOKEN", "ci-token"}}),
                testing::StartsWith("Authentication\n  Using the token in TARVO_TOKEN\n\n"));
    // A token with a line feed in it is reported as such and not treated as absent.
    EXPECT_THAT(status(std::nullopt, {}, {{"TARVO_TOKEN", "ci\ntoken"}}),
                testing::StartsWith("Authentication\n  The token in TARVO_TOKEN holds control characters"));

    // The helper runs nothing but `status`, so `whoami` needs a runner set up by hand.
    CommandRunner runner;
    auto settings = std::make_shared<MockStorageController>();
    runner.environment.variables["TARVO_TOKEN"] = "ci-token";
    auto variables = runner.environment.variables;
    runner.environment.makeContainer = [=] {
        return DependencyContainer::make(variables, std::make_shared<MacKeyChainStore>(), settings);
    };
    auto whoami = runner.run({"whoami"});
    EXPECT_EQ(whoami.status, 0);
    EXPECT_EQ(whoami.out, "Using the token in TARVO_TOKEN; no account details are stored.\n"
                          "Run tarvo whoami --refresh to fetch them\n");
    // This changes the runner's variables alone; the copy captured by `makeContainer` still holds
    // the token. "Not logged in" therefore follows from the runner's environment.
    runner.environment.variables.erase("TARVO_TOKEN");
    auto signedOut = runner.run({"whoami"});
    EXPECT_THAT(signedOut.out, testing::HasSubstr("Not logged in"));
}

TEST(StatusCommand, StripsControlCharactersFromNamesTakenFromData) {
    User odd{.id = Uuid::random(), .name = "x", .email = "evil\x1b]0;title\x07@example.com"};
    EXPECT_THAT(status(odd, {}, {{"TARVO_TOKEN", "ci-token"}}),
                testing::HasSubstr("  Logged in as evil@example.com\n"));
}

TEST(StatusCommand, ACachedUserWithoutATokenIsNotCountedAsSignedIn) {
    User ada{.id = Uuid::random(), .name = "Ada", .email = "ada@example.com"};
    // Without a token the cached address is still shown, but together with the hint to log in
    // again.
    EXPECT_THAT(status(ada, {}),
                testing::StartsWith("Authentication\n"
                                    "  Signed in as ada@example.com, but no API token could be "
                                    "read from the keychain. Run tarvo login to sign in again.\n"
                                    "\n"));
}

TEST(DependencyContainer, EveryAccessBuildsAFreshSet) {
    auto settings = std::make_shared<MockStorageController>();
    auto first = DependencyContainer::make({}, std::make_shared<MacKeyChainStore>(), settings);
    auto second = DependencyContainer::make({}, std::make_shared<MacKeyChainStore>(), settings);
    // The containers share one settings store, yet must not share clients or controllers.
    EXPECT_NE(first->apiClient(), second->apiClient());
    EXPECT_NE(first->authController(), second->authController());
    EXPECT_NE(first->tokenController(), second->tokenController());
}
