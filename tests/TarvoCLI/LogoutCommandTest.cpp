// `tarvo logout` as a user meets it when the keychain does not answer: the fake service behind
// the program and a keychain in memory that can be made unreachable or locked.

#include "MemoryKeyChain.hpp"
#include "ServiceBackedRunner.hpp"

#include <gmock/gmock.h>

namespace tarvo::test {
namespace {

using testing::HasSubstr;
using testing::Not;

struct Logout : testing::Test {
    ServiceBackedRunner runner{false};
    std::shared_ptr<MemoryKeyChain> keyChain = std::make_shared<MemoryKeyChain>();

    Logout() {
        runner.environment.makeContainer = [this] {
            return DependencyContainer::make(runner.environment.variables, keyChain,
                                             CommandEnvironment::defaultSettings());
        };
    }

    /// Whether the service still takes `token` as a sign-in.
    bool accepted(const std::string& token) {
        const auto before = runner.service.requests().size();
        runner.environment.variables["TARVO_TOKEN"] = token;
        auto whoami = runner.run({"whoami", "--refresh"});
        runner.environment.variables.erase("TARVO_TOKEN");
        EXPECT_GT(runner.service.requests().size(), before);
        return whoami.out.find("Failed to refresh") == std::string::npos;
    }
};

TEST_F(Logout, AKeychainThatCannotBeChangedIsNoSignOutAndTheNextLogoutEndsTheSession) {
    struct Case {
        const char* name;
        /// The keyring cannot be read either (not running), or only refuses changes (locked).
        bool readsFail;
    };
    for (const Case c : {Case{"unreachable", true}, Case{"locked", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(runner.run({"login"}, "ada@example.com\nanalytical-engine\n").status, 0);
        ASSERT_TRUE(keyChain->apiToken);
        const std::string token = keyChain->apiToken->reveal();

        if (c.readsFail)
            keyChain->readFailure = KeychainError::interactionNotAllowed();
        keyChain->writeFailure = KeychainError::interactionNotAllowed();
        auto failed = runner.run({"logout"});
        EXPECT_EQ(failed.status, 1);
        EXPECT_THAT(failed.out, HasSubstr("Failed to logout: "));
        EXPECT_THAT(failed.out + failed.err, Not(HasSubstr("You have been logged out.")));
        EXPECT_THAT(failed.err, HasSubstr("Run `tarvo logout` again once the keychain is available."));
        EXPECT_EQ(keyChain->apiToken, SecretText(token));
        keyChain->readFailure.reset();
        keyChain->writeFailure.reset();
        EXPECT_THAT(runner.run({"whoami"}).out, HasSubstr("ada@example.com")); // still signed in

        auto later = runner.run({"logout"});
        EXPECT_EQ(later.status, 0) << later.out << later.err;
        EXPECT_THAT(later.out, HasSubstr("You have been logged out."));
        EXPECT_EQ(later.err, "");
        EXPECT_FALSE(keyChain->apiToken);
        EXPECT_THAT(runner.run({"whoami"}).out, HasSubstr("Not logged in"));
        EXPECT_FALSE(accepted(token));
    }
}

TEST_F(Logout, AServiceThatCannotBeToldStillEndsTheLocalSessionAndSaysSo) {
    ASSERT_EQ(runner.run({"login"}, "ada@example.com\nanalytical-engine\n").status, 0);
    runner.service.failWith("POST", "/v1/users/logout", 503);
    auto result = runner.run({"logout"});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr("You have been logged out."));
    EXPECT_THAT(result.err, HasSubstr("the service could not be told to end the session"));
    EXPECT_FALSE(keyChain->apiToken);
}

} // namespace
} // namespace tarvo::test
