#include "TarvoNotarization/NotarizationError.hpp"
#include "TarvoNotarization/Notarizer.hpp"
#include "TarvoNotarization/Scenarios.hpp"

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using test::StandIns;
using testing::ElementsAre;

TEST(NotaryProfile, StoresWithPasswordOnStandardInputOnly) {
    for (const std::string password : {"abcd-efgh-ijkl-mnop", ""}) {
        StandIns tools;
        tools.install("xcrun", {{}});
        Notarizer::storeCredentials("tarvo-notary", "jane@example.com", SecretText(password), "ABCDE12345");
        const auto calls = tools.calls("xcrun");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_THAT(calls[0].argv, ElementsAre("notarytool", "store-credentials", "tarvo-notary",
                                               "--apple-id", "jane@example.com", "--team-id", "ABCDE12345"));
        // An empty password still sends a bare newline, so the tool reads an empty line rather
        // than the end of input.
        EXPECT_EQ(calls[0].input, password + "\n");
    }
}

TEST(NotaryProfile, StoreFailureTakesStandardErrorThenOutput) {
    const test::MessageCase cases[] = {
        {"error", "out", "Error: HTTP status code: 401. Invalid credentials.",
         "Error: HTTP status code: 401. Invalid credentials."},
        {"empty error still wins", "out", "", ""},
        {"output when error not collected", "out", std::nullopt, "out"},
        {"neither collected", std::nullopt, std::nullopt, "Unknown error"},
    };
    // A collected error wins even when it is empty: the second case has "out" on standard output,
    // yet expects an empty message.
    for (const auto& c : cases) {
        StandIns tools;
        tools.install("xcrun", {test::failingAnswer(c)}, "acting-stand-in");
        try {
            Notarizer::storeCredentials("p", "a@b.c", SecretText("pw"), "T");
            ADD_FAILURE() << c.name;
        } catch (const NotarizationError& error) {
            EXPECT_EQ(error.kind(), NotarizationError::Kind::storeCredentialsFailed) << c.name;
            EXPECT_EQ(std::string(error.what()), "Storing notarization credentials failed: " + c.message)
                << c.name;
        }
        EXPECT_EQ(tools.calls("xcrun").at(0).input, "pw\n");
    }
}

TEST(NotaryProfile, VerifiesByAskingForHistory) {
    // Both runs print the same text, so the exit status alone must decide: 0 gives true, 69 gives
    // false.
    for (int exitCode : {0, 69}) {
        StandIns tools;
        tools.install("xcrun", {{.out = "No submission history.", .exitCode = exitCode}});
        EXPECT_EQ(Notarizer::verifyProfile("unknown-profile"), exitCode == 0);
        const auto calls = tools.calls("xcrun");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_THAT(calls[0].argv,
                    ElementsAre("notarytool", "history", "--keychain-profile", "unknown-profile"));
        EXPECT_EQ(calls[0].input, "");
    }
}

} // namespace
} // namespace tarvo
