// The account commands as a user meets them: the real `tarvo` program, answers typed through a
// pipe, the fake service behind the "serverURL" setting and a private keyring.

#include "KeyChain/KeychainError.hpp"
#include "KeyChain/MacKeyChainStore.hpp"
#include "Platform/PreferencesSuite.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeService.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;

namespace {

// The test process and the program it starts share no memory: they meet in the settings file, the
// keyring and the fake service. The service is a member, so it is already built when the
// constructor body asks for its address.
struct AccountFlow : testing::Test {
    FakeService service;

    AccountFlow() {
        PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", service.baseUrl());
    }

    // Runs the built program to its end and returns its output and exit code. Each newline in
    // typed ends one answer, and the input ends after the last; environment is set for this one
    // run.
    ChildResult tarvo(const std::vector<std::string>& arguments, const std::string& typed = {},
                      std::map<std::string, std::string> environment = {}) {
        std::vector<std::string> argv = {(buildDir() / "bin" / "tarvo").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runChild(argv, {.setEnvironment = std::move(environment), .input = typed});
    }

    // Reads the keyring from the test process. A missing token and one that cannot be read both
    // arrive as KeychainError and both give nullopt, so a caller that must tell them apart needs
    // another check.
    static std::optional<std::string> storedToken() {
        try {
            return MacKeyChainStore::shared().getAPIToken().reveal();
        } catch (const KeychainError&) {
            return std::nullopt;
        }
    }
};

} // namespace

TEST_F(AccountFlow, RegisterWhoamiStatusLogoutAsANewUserWould) {
    // The three lines answer the questions for name, e-mail address and password, in that order.
    auto registered = tarvo({"register"}, "Ada Lovelace\nada@example.com\nanalytical-engine\n");
    EXPECT_EQ(registered.exitCode, 0) << registered.out << registered.err;
    EXPECT_THAT(registered.out, HasSubstr("What is your name?"));
    EXPECT_THAT(registered.out, HasSubstr("Choose a password"));
    EXPECT_THAT(registered.out, HasSubstr("Account created successfully"));
    EXPECT_THAT(registered.out, HasSubstr("Welcome, Ada Lovelace! Your account has been created."));
    // The password must not come back on either stream, while the next check shows that the
    // service did receive it as typed.
    EXPECT_THAT(registered.out + registered.err, Not(HasSubstr("analytical-engine")));
    EXPECT_EQ(service.passwordOf("ada@example.com"), "analytical-engine");
    EXPECT_TRUE(storedToken());

    auto whoami = tarvo({"whoami"});
    EXPECT_EQ(whoami.exitCode, 0);
    EXPECT_EQ(whoami.out, "Name:   Ada Lovelace\nEmail:  ada@example.com\n");

    // The program is started by its full path, so it runs without a usable PATH. Whatever status
    // looks up through PATH is not found, which keeps this machine's own programs out of the
    // result.
    auto status = tarvo({"status"}, {}, {{"PATH", "/nonexistent"}});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_THAT(status.out,
                HasSubstr("Authentication\n  Logged in as ada@example.com\n\nCLI Installation\n"));

    auto logout = tarvo({"logout"});
    EXPECT_EQ(logout.exitCode, 0) << logout.out;
    EXPECT_THAT(logout.out, HasSubstr("Logged out successfully"));
    EXPECT_THAT(logout.out, HasSubstr("You have been logged out."));
    EXPECT_FALSE(storedToken());

    // Being signed out is an answer and not a failure, so whoami still ends with 0.
    auto after = tarvo({"whoami"});
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_THAT(after.out, HasSubstr("Not logged in\nRun tarvo login to authenticate\n"));
    EXPECT_THAT(tarvo({"status"}).out, HasSubstr("  Not logged in\n"));
}

// A logout has two halves: forgetting the token here and ending it at the service. When the second
// fails, the token moves from the sign-in item to the list of pending revocations, and the next
// logout works that list off.
TEST_F(AccountFlow, ALogoutThatCannotReachTheServiceKeepsTheTokenForTheNextOne) {
    service.addUser("grace@example.com", "cobol", "Grace Hopper");
    ASSERT_EQ(tarvo({"login"}, "grace@example.com\ncobol\n").exitCode, 0);
    const std::optional<std::string> token = storedToken();
    ASSERT_TRUE(token);
    // Asks the service whether it still honours the token. The token travels in the environment,
    // so this works after the stored one is gone, and --refresh makes whoami go to the service for
    // its answer.
    const auto accepted = [&] {
        return tarvo({"whoami", "--refresh"}, {}, {{"TARVO_TOKEN", *token}}).exitCode == 0;
    };

    // The fault covers the logout route alone; whoami still gets through, which accepted() needs.
    service.failWith("POST", "/v1/users/logout", 503);
    auto offline = tarvo({"logout"});
    EXPECT_EQ(offline.exitCode, 1);
    EXPECT_THAT(offline.out + offline.err, Not(HasSubstr("You have been logged out.")));
    EXPECT_THAT(offline.err, HasSubstr("Run `tarvo logout` again when online to end it."));
    EXPECT_FALSE(storedToken());
    // The token has left the sign-in item but is kept word for word, because the service can be
    // asked to end it only by someone who still has it.
    EXPECT_THAT(MacKeyChainStore::shared().getPendingRevocations(), testing::ElementsAre(SecretText(*token)));
    EXPECT_TRUE(accepted());

    service.clearFaults();
    // Nobody is signed in on this machine any more, so this logout has the pending token alone to
    // deal with, and still reports success.
    auto online = tarvo({"logout"});
    EXPECT_EQ(online.exitCode, 0) << online.out << online.err;
    EXPECT_THAT(online.out, HasSubstr("You have been logged out."));
    EXPECT_TRUE(MacKeyChainStore::shared().getPendingRevocations().empty());
    // The emptied list shows that the program is done with the token; this shows that the service
    // ended it too.
    EXPECT_FALSE(accepted());
}

TEST_F(AccountFlow, LoginFailuresExitWith1AndLeaveTheSignInAsItWas) {
    service.addUser("grace@example.com", "cobol", "Grace Hopper");
    auto wrong = tarvo({"login"}, "grace@example.com\nfortran\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_THAT(wrong.out, HasSubstr("Failed to login"));
    EXPECT_THAT(wrong.out, HasSubstr("Login failed: "));
    EXPECT_THAT(wrong.out, HasSubstr("Invalid e-mail address or password."));
    // The output may say that the password was wrong, but must not repeat it.
    EXPECT_THAT(wrong.out, Not(HasSubstr("fortran")));
    EXPECT_FALSE(storedToken());
    EXPECT_THAT(tarvo({"whoami"}).out, HasSubstr("Not logged in"));

    // The input ends after the e-mail address, so the question for the password meets the end of
    // input. That has to be a failed login, not an endless wait or an empty password that is
    // accepted.
    auto ended = tarvo({"login"}, "grace@example.com\n");
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_THAT(ended.out, HasSubstr("Login failed: "));

    auto right = tarvo({"login"}, "grace@example.com\ncobol\n");
    EXPECT_EQ(right.exitCode, 0) << right.out;
    EXPECT_THAT(right.out, HasSubstr("Welcome back, Grace Hopper!"));
    EXPECT_THAT(right.out, Not(HasSubstr("cobol")));
}

// While TARVO_TOKEN is set it takes the place of the stored token, so commands run with it must
// leave the keyring item as it is, logout included.
TEST_F(AccountFlow, AnEnvironmentTokenLeavesTheStoredTokenAlone) {
    service.addUser("grace@example.com", "cobol", "Grace Hopper");
    ASSERT_EQ(tarvo({"login"}, "grace@example.com\ncobol\n").exitCode, 0);
    auto stored = storedToken();
    ASSERT_TRUE(stored);

    std::map<std::string, std::string> ci = {{"TARVO_TOKEN", "ci-token"}};
    auto logout = tarvo({"logout"}, {}, ci);
    EXPECT_EQ(logout.exitCode, 0);
    // Compares the values and not just their presence: a token that had been replaced would fail
    // here too.
    EXPECT_EQ(storedToken(), stored);
    // Requests still carry the variable's token: whoami says so rather than "Not logged in".
    EXPECT_THAT(tarvo({"whoami"}, {}, ci).out, HasSubstr("Using the token in TARVO_TOKEN"));

    // Plain whoami above accepted an unknown token without complaint; with --refresh the service
    // has to answer for it, and its refusal gives status 1. The output still names the variable,
    // where the cause lies.
    auto refresh = tarvo({"whoami", "--refresh"}, {}, {{"TARVO_TOKEN", "not-a-token"}});
    EXPECT_EQ(refresh.exitCode, 1);
    EXPECT_THAT(refresh.out, HasSubstr("Failed to refresh: "));
    EXPECT_THAT(refresh.out, HasSubstr("Using the token in TARVO_TOKEN"));
}

TEST_F(AccountFlow, RegistrationFailuresAreReportedWithStatus1) {
    // The fault answers in place of the service's own registration, with a status and a JSON
    // message such as a taken address would give.
    service.failWith("POST", "/v1/users/register", 409, "{\"message\":\"That e-mail address is taken.\"}");
    auto result = tarvo({"register"}, "Ada\nada@example.com\nsecret\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.out, HasSubstr("Failed to create account"));
    EXPECT_THAT(result.out, HasSubstr("Registration failed: "));
}

TEST_F(AccountFlow, ASignInWithoutAUsableTokenSaysSoAndASignInMendsIt) {
    service.addUser("grace@example.com", "cobol", "Grace Hopper");
    ASSERT_EQ(tarvo({"login"}, "grace@example.com\ncobol\n").exitCode, 0);

    // A new keyring: the cached user is still there, the token is not.
    MacKeyChainStore::shared().deleteAPIToken();
    // The same sentence is expected from status and from a command that needs the service, so that
    // both name the account and the way out.
    const std::string problem = "Signed in as grace@example.com, but no API token could be read from the "
                                "keychain. Run tarvo login to sign in again.";
    auto status = tarvo({"status"});
    EXPECT_THAT(status.out, HasSubstr("Authentication\n  " + problem + "\n"));
    EXPECT_THAT(status.out, Not(HasSubstr("Logged in as")));
    // Counted after status has run, so that the comparison below covers the products command
    // alone. An equal count shows that the command stopped before sending anything.
    auto requests = service.requests().size();
    auto products = tarvo({"products", "list", "-b", "com.example.Notes"});
    EXPECT_EQ(products.exitCode, 1);
    EXPECT_EQ(products.out, "Failed to fetch products: " + problem + "\n");
    EXPECT_EQ(service.requests().size(), requests) << "a request went out without a token";

    // A stored token that cannot be sent does not stand in the way of signing in again.
    for (const auto& [command, typed] :
         {std::pair<std::string, std::string>{"login", "grace@example.com\ncobol\n"},
          {"register", "Ada Lovelace\nada@example.com\nanalytical-engine\n"}}) {
        // The line break inside the token makes it one that no request header can carry. It is
        // stored anew in each round, because the sign-in of the round before has replaced it.
        MacKeyChainStore::shared().setAPIToken(SecretText("stale\ntoken"));
        auto signIn = tarvo({command}, typed);
        EXPECT_EQ(signIn.exitCode, 0) << command << signIn.out;
        // This would hold with no token at all as well. The refresh after the loop is what shows
        // that the last sign-in left a token that works.
        EXPECT_NE(storedToken(), "stale\ntoken") << command;
    }
    // Replaced, it was kept to be ended, and forgotten as a token no request can carry.
    EXPECT_TRUE(MacKeyChainStore::shared().getPendingRevocations().empty());
    EXPECT_EQ(tarvo({"whoami", "--refresh"}).exitCode, 0);

    // A token from the environment that cannot be sent is named as coming from there.
    auto environment =
        tarvo({"products", "list", "-b", "com.example.Notes"}, {}, {{"TARVO_TOKEN", "ci\x01token"}});
    // In the literal, the escape \x01 ends at the t, which is no hexadecimal digit. A following
    // letter from a to f would be read as part of the escape and change the bytes.
    EXPECT_EQ(environment.exitCode, 1);
    EXPECT_EQ(environment.out,
              "Failed to fetch products: The token in TARVO_TOKEN holds control characters and "
              "cannot be sent. Set TARVO_TOKEN to the token exactly as issued.\n");
}

TEST_F(AccountFlow, ATokenItemThatCannotBeReadIsNamedAndASignInReplacesIt) {
    service.addUser("grace@example.com", "cobol", "Grace Hopper");
    ASSERT_EQ(tarvo({"login"}, "grace@example.com\ncobol\n").exitCode, 0);
    // Bytes that are no token, as a damaged item or another version's would hold.
    const SecQuery item{{SecKey::itemClass, SecItemClass::genericPassword},
                        {SecKey::service, MacKeyChainStore::apiTokenService()},
                        {SecKey::account, std::string("api-token")}};
    // Replaces the data of the existing item in place. The service and account stay, so the
    // program still finds the item and fails on what it holds, not on its absence.
    ASSERT_EQ(secItemUpdate(item, {{SecKey::valueData, SecBytes{0xff, 0xfe, 0x41}}}), errSecSuccess);
    ASSERT_FALSE(storedToken());

    // Unlike a missing token, a damaged one is reported with the item's account and service, so
    // that the user can find it in the keyring.
    const std::string named = "The API token in the keychain (the item \"api-token\" of the service \"" +
                              MacKeyChainStore::apiTokenService() + "\") cannot be read";
    EXPECT_THAT(tarvo({"status"}).out, HasSubstr(named));
    const auto requests = service.requests().size();
    auto products = tarvo({"products", "list", "-b", "com.example.Notes"});
    EXPECT_EQ(products.exitCode, 1);
    EXPECT_THAT(products.out, HasSubstr(named));
    EXPECT_THAT(products.out, HasSubstr("Run tarvo login to sign in again."));
    EXPECT_EQ(service.requests().size(), requests) << "a request went out without its token";

    // The login has to write over an item that it could not have read. The refresh below then
    // shows that the service accepts what was stored.
    auto login = tarvo({"login"}, "grace@example.com\ncobol\n");
    EXPECT_EQ(login.exitCode, 0) << login.out;
    EXPECT_TRUE(storedToken());
    EXPECT_EQ(tarvo({"whoami", "--refresh"}).exitCode, 0);
}
