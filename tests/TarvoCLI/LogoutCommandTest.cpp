// `tarvo logout` as a user meets it when the keychain does not answer: the fake service behind
// the program and a keychain in memory that can be made unreachable or locked.

#include "MemoryKeyChain.hpp"
#include "ServiceBackedRunner.hpp"
#include "support/ForwardingProxy.hpp"

#include <gmock/gmock.h>

#include <cstdlib>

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

using Fault = ForwardingProxy::Fault;

/// The service is reached through a proxy that can fail the sign-out on the way.
struct ProxiedLogout : Logout {
    ForwardingProxy proxy{runner.service.baseUrl()};
    ProxiedLogout() {
        PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", proxy.baseUrl());
    }
};

TEST_F(ProxiedLogout, ATokenTheServiceCouldNotEndIsKeptAndEndedByTheNextLogout) {
    struct Case {
        const char* name;
        Fault fault;
        /// Whether the service heard of the first sign-out (and ended the token) all the same.
        bool reached;
        /// What the first sign-out says of the token; none: that it is logged out.
        const char* told;
    };
    const Case cases[] = {
        {"unavailable",
         {Fault::Kind::status, false, 503},
         false,
         "the service did not end its token, so it still accepts it"},
        {"cut before the service",
         {Fault::Kind::cut, false},
         false,
         "the service gave no answer to ending its token, so it may still accept it"},
        // The token is refused when asked right afterwards: that settles it.
        {"answer lost", {Fault::Kind::cut, true}, true, nullptr},
        {"no answer in time",
         {Fault::Kind::hold, false},
         false,
         "the service gave no answer to ending its token, so it may still accept it"},
    };
    ::setenv("TARVO_TRANSFER_STALL_TIMEOUT", "1", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(runner.run({"login"}, "ada@example.com\nanalytical-engine\n").status, 0);
        const SecretText token = *keyChain->apiToken;
        proxy.fail("POST", "/v1/users/logout", c.fault);

        auto offline = runner.run({"logout"});
        EXPECT_FALSE(keyChain->apiToken);
        EXPECT_THAT(runner.run({"whoami"}).out, HasSubstr("Not logged in"));
        EXPECT_EQ(accepted(token.reveal()), !c.reached);
        if (c.told) {
            EXPECT_EQ(offline.status, 1);
            EXPECT_THAT(offline.out, HasSubstr("Signed out on this computer only"));
            EXPECT_THAT(offline.out + offline.err, Not(HasSubstr("logged out")));
            EXPECT_THAT(offline.out + offline.err, Not(HasSubstr("Logged out")));
            EXPECT_THAT(offline.err, HasSubstr(c.told));
            EXPECT_THAT(offline.err, HasSubstr("Run `tarvo logout` again when online to end it."));
            EXPECT_THAT(keyChain->pendingRevocations.tokens, testing::ElementsAre(token));
        } else {
            EXPECT_EQ(offline.status, 0) << offline.out << offline.err;
            EXPECT_THAT(offline.out, HasSubstr("You have been logged out."));
            EXPECT_TRUE(keyChain->pendingRevocations.tokens.empty());
        }
        if (c.fault.kind == Fault::Kind::hold)
            proxy.releaseHeld(); // it reaches the service now: the next logout is refused with it

        // Nobody is signed in now; the service is back.
        auto later = runner.run({"logout"});
        EXPECT_EQ(later.status, 0) << later.out << later.err;
        EXPECT_THAT(later.out, HasSubstr("You have been logged out."));
        EXPECT_EQ(later.err, "");
        EXPECT_TRUE(keyChain->pendingRevocations.tokens.empty());
        EXPECT_FALSE(accepted(token.reveal()));
    }
    ::unsetenv("TARVO_TRANSFER_STALL_TIMEOUT");
}

TEST_F(Logout, NoSignOutForgetsATokenThatStillWorks) {
    // The service cannot end tokens for a while: each sign-out keeps its token to end later,
    // until every place for one is taken.
    runner.service.failWith("POST", "/v1/users/logout", 503);
    std::vector<SecretText> tokens;
    for (std::size_t round = 0; round <= KeyChainStore::pendingRevocationLimit; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(runner.run({"login"}, "ada@example.com\nanalytical-engine\n").status, 0);
        tokens.push_back(*keyChain->apiToken);
        auto result = runner.run({"logout"});
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.out + result.err, Not(HasSubstr("You have been logged out.")));
        if (round < KeyChainStore::pendingRevocationLimit) {
            EXPECT_FALSE(keyChain->apiToken);
            continue;
        }
        // No room: the token is neither forgotten nor dropped for another; this computer stays
        // signed in with it and says so.
        EXPECT_THAT(result.out, HasSubstr("This computer is still signed in"));
        EXPECT_THAT(result.out, HasSubstr("Sign out again once the service can be reached."));
        EXPECT_EQ(keyChain->apiToken, tokens.back());
        EXPECT_THAT(runner.run({"whoami"}).out, HasSubstr("ada@example.com"));
    }
    EXPECT_EQ(keyChain->pendingRevocations.tokens.size(), KeyChainStore::pendingRevocationLimit);
    for (const SecretText& token : tokens)
        EXPECT_TRUE(accepted(token.reveal()));

    // Back online: "logged out" once every one of them has ended.
    runner.service.clearFaults();
    auto online = runner.run({"logout"});
    EXPECT_EQ(online.status, 0) << online.out << online.err;
    EXPECT_THAT(online.out, HasSubstr("You have been logged out."));
    for (const SecretText& token : tokens)
        EXPECT_FALSE(accepted(token.reveal()));
    EXPECT_TRUE(keyChain->pendingRevocations.tokens.empty());
    EXPECT_FALSE(keyChain->apiToken);
}

TEST_F(Logout, KeptItemsThatCannotBeReadAreNeverCalledLoggedOut) {
    // Every place for a token to end later holds an entry a newer version wrote: none of them
    // can be ended (or given up) here, and each may hold a token that still works.
    keyChain->unreadablePending = KeyChainStore::pendingRevocationLimit;
    struct Case {
        const char* name;
        bool serviceAnswers;
    };
    for (const Case c : {Case{"the service is down", false}, Case{"the service answers", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(runner.run({"login"}, "ada@example.com\nanalytical-engine\n").status, 0);
        const SecretText token = *keyChain->apiToken;
        if (!c.serviceAnswers)
            runner.service.failWith("POST", "/v1/users/logout", 503);
        auto result = runner.run({"logout"});
        runner.service.clearFaults();
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.out + result.err, Not(HasSubstr("You have been logged out.")));
        if (c.serviceAnswers) {
            // Ended at the service first, then gone from here; the unreadable ones are told of.
            EXPECT_FALSE(keyChain->apiToken);
            EXPECT_FALSE(accepted(token.reveal()));
            EXPECT_THAT(result.err, HasSubstr("4 kept sign-out item(s) in the keychain were written by a "
                                              "newer version of Tarvo or are damaged"));
        } else {
            // Nowhere to keep it and not ended: this computer stays signed in with it.
            EXPECT_EQ(keyChain->apiToken, token);
            EXPECT_TRUE(accepted(token.reveal()));
            EXPECT_THAT(result.out, HasSubstr("This computer is still signed in"));
            EXPECT_THAT(runner.run({"whoami"}).out, HasSubstr("ada@example.com"));
            ASSERT_EQ(runner.run({"logout"}).status, 1); // ends it, for the next row
        }
        EXPECT_TRUE(keyChain->pendingRevocations.tokens.empty());
    }
}

TEST_F(Logout, ASignOutWithoutRoomToKeepItsTokenMakesRoomWhenTheServiceAnswers) {
    // Every place holds a token of an earlier sign-out (the service refuses them now): ending
    // those makes room, and the sign-out goes on as usual.
    ASSERT_EQ(runner.run({"login"}, "ada@example.com\nanalytical-engine\n").status, 0);
    const SecretText token = *keyChain->apiToken;
    for (std::size_t place = 0; place < KeyChainStore::pendingRevocationLimit; ++place)
        keyChain->pendingRevocations.tokens.push_back(SecretText("kept-" + std::to_string(place)));
    auto result = runner.run({"logout"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("You have been logged out."));
    EXPECT_FALSE(keyChain->apiToken);
    EXPECT_FALSE(accepted(token.reveal()));
    EXPECT_TRUE(keyChain->pendingRevocations.tokens.empty());
}

TEST_F(ProxiedLogout, ACutAfterTheTokenIsKeptLeavesItFoundAndEndedByTheNextLogout) {
    ASSERT_EQ(runner.run({"login"}, "ada@example.com\nanalytical-engine\n").status, 0);
    const SecretText token = *keyChain->apiToken;
    // The run ends (as if killed) at its first keychain call once the token is kept.
    keyChain->onCall = [this] {
        if (!keyChain->pendingRevocations.tokens.empty())
            throw std::runtime_error("cut");
    };
    EXPECT_EQ(runner.run({"logout"}).status, 1);
    keyChain->onCall = nullptr;
    EXPECT_EQ(keyChain->apiToken, token);
    EXPECT_THAT(keyChain->pendingRevocations.tokens, testing::ElementsAre(token));
    EXPECT_TRUE(accepted(token.reveal()));

    auto later = runner.run({"logout"});
    EXPECT_EQ(later.status, 0) << later.out << later.err;
    EXPECT_THAT(later.out, HasSubstr("You have been logged out."));
    EXPECT_FALSE(keyChain->apiToken);
    EXPECT_TRUE(keyChain->pendingRevocations.tokens.empty());
    EXPECT_FALSE(accepted(token.reveal()));
}

TEST_F(ProxiedLogout, AnEnvironmentTokenTheServiceCouldNotEndIsNotKeptAndNotCalledLoggedOut) {
    runner.environment.variables["TARVO_TOKEN"] = runner.user.token;
    proxy.fail("POST", "/v1/users/logout", {Fault::Kind::status, false, 503});
    auto result = runner.run({"logout"});
    runner.environment.variables.erase("TARVO_TOKEN");
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("You have been logged out.")));
    EXPECT_THAT(result.err, HasSubstr("the service accepts it until it expires"));
    EXPECT_TRUE(keyChain->pendingRevocations.tokens.empty());
    EXPECT_EQ(keyChain->reads + keyChain->writes, 0); // a run on that token needs no keychain
    EXPECT_TRUE(accepted(runner.user.token));
}

} // namespace
} // namespace tarvo::test
