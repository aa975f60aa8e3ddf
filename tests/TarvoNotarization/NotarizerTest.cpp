#include "TarvoNotarization/Notarizer.hpp"

#include "Platform/ProcessError.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "TarvoNotarization/NotarizationError.hpp"
#include "TarvoNotarization/Scenarios.hpp"

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using test::StandIns;
using testing::ElementsAre;

NotarizationCredentials profile(const std::string& name) {
    return {NotarizationCredentials::KeychainProfile{name}};
}

NotarizationCredentials apiKey() {
    const std::string key = "-----BEGIN PRIVATE KEY-----\nMIGT\n-----END PRIVATE KEY-----\n";
    return {NotarizationCredentials::APIKey{"ABC123DEFG", "69a6de7e-0000-47e3-e053-5b8c7c11a4d1",
                                            SecretBytes({key.begin(), key.end()})}};
}

const char* acceptedReport = "Conducting pre-submission checks for Foo.dmg...\n"
                             "  id: 2efe2717-52ef-43a5-96dc-0797e4ca1041\n"
                             "  status: Accepted\n";

bool anyAscFolderLeft() {
    for (const auto& entry : std::filesystem::directory_iterator(TemporaryDirectory::path()))
        if (entry.path().filename().string().starts_with("asc-"))
            return true;
    return false;
}

class NotarizerTest : public testing::Test {
protected:
    StandIns tools;
    test::TempDir dir;
    std::filesystem::path dmg = dir.write("Foo.dmg", "disk image");
};

TEST_F(NotarizerTest, SubmitsWithKeychainProfileThenStaples) {
    tools.install("xcrun", {{.whenArgs = {"submit"}, .out = acceptedReport}, {.whenArgs = {"staple"}}});

    Notarizer::notarize(dmg, profile("tarvo-notary"));

    const auto calls = tools.calls("xcrun");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_THAT(calls[0].argv, ElementsAre("notarytool", "submit", dmg.string(), "--keychain-profile",
                                           "tarvo-notary", "--wait"));
    EXPECT_EQ(calls[0].input, "");
    EXPECT_THAT(calls[1].argv, ElementsAre("stapler", "staple", dmg.string()));
}

TEST_F(NotarizerTest, SubmitsWithPrivateKeyFileThatIsGoneAfterwards) {
    tools.install("xcrun", {{.whenArgs = {"submit"}, .out = acceptedReport}, {.whenArgs = {"staple"}}},
                  "acting-stand-in");

    Notarizer::notarize(dmg, apiKey());

    const auto calls = tools.calls("xcrun");
    ASSERT_EQ(calls.size(), 2u);
    const auto& argv = calls[0].argv;
    ASSERT_EQ(argv.size(), 10u);
    const std::filesystem::path keyPath = argv[4];
    EXPECT_THAT(argv,
                ElementsAre("notarytool", "submit", dmg.string(), "--key", keyPath.string(), "--key-id",
                            "ABC123DEFG", "--issuer", "69a6de7e-0000-47e3-e053-5b8c7c11a4d1", "--wait"));
    EXPECT_EQ(keyPath.filename(), "key.p8");
    EXPECT_TRUE(keyPath.parent_path().filename().string().starts_with("asc-"));
    EXPECT_EQ(calls[0].modes.at(keyPath.string()), "0o600");
    EXPECT_EQ(calls[0].modes.at(keyPath.parent_path().string()), "0o700");
    EXPECT_EQ(calls[0].contents.at(keyPath.string()),
              "-----BEGIN PRIVATE KEY-----\nMIGT\n-----END PRIVATE KEY-----\n");
    EXPECT_FALSE(std::filesystem::exists(keyPath.parent_path()));
}

TEST_F(NotarizerTest, KeyFolderIsRemovedWhenSubmissionFails) {
    tools.install("xcrun", {{.whenArgs = {"submit"}, .err = "Error: HTTP status code: 401", .exitCode = 1}});
    EXPECT_THROW(Notarizer::notarize(dmg, apiKey()), NotarizationError);
    ASSERT_EQ(tools.calls("xcrun").size(), 1u);
    EXPECT_FALSE(anyAscFolderLeft());
}

TEST_F(NotarizerTest, SucceedsOnlyOnExitZeroWithAcceptedStatus) {
    struct Case {
        const char* name;
        test::StandInAnswer submit;
        std::optional<std::string> message; // absent: accepted
    };
    const std::string invalid = "  id: 1\n  status: Invalid\n";
    std::vector<Case> cases = {
        {"accepted among other lines", {.out = acceptedReport}, std::nullopt},
        {"other verdict gives the whole report", {.out = invalid}, invalid},
        {"status is case-sensitive", {.out = "status: accepted\n"}, "status: accepted\n"},
        {"success without a report", {}, "notarytool ended without reporting the submission's status."},
        {"accepted but failing exit", {.out = acceptedReport, .exitCode = 1}, acceptedReport},
        {"failing exit with only an error",
         {.err = "Error: No Keychain password item found\n", .exitCode = 69},
         "Error: No Keychain password item found\n"},
        {"failing exit with empty streams",
         {.exitCode = 1},
         "notarytool ended with status 1 without saying why."},
        {"failing exit with nothing collected", test::uncollectedAnswer({}, 1), "Unknown error"},
    };
    for (auto& c : cases) {
        StandIns local;
        c.submit.whenArgs = {"submit"};
        local.install("xcrun", {c.submit, {.whenArgs = {"staple"}}}, "acting-stand-in");
        try {
            Notarizer::notarize(dmg, profile("p"));
            EXPECT_FALSE(c.message) << c.name;
            EXPECT_EQ(local.calls("xcrun").size(), 2u) << c.name;
        } catch (const NotarizationError& error) {
            ASSERT_TRUE(c.message) << c.name << ": " << error.what();
            EXPECT_EQ(error.kind(), NotarizationError::Kind::submissionFailed) << c.name;
            EXPECT_EQ(std::string(error.what()), "Notarization submission failed: " + *c.message) << c.name;
            EXPECT_EQ(local.calls("xcrun").size(), 1u) << c.name << ": stapler must not run";
        }
    }
}

TEST_F(NotarizerTest, MissingFileIsNotSubmitted) {
    try {
        Notarizer::notarize(dir.path() / "gone.dmg", profile("p"));
        FAIL();
    } catch (const NotarizationError& error) {
        EXPECT_EQ(error.kind(), NotarizationError::Kind::fileNotFound);
        EXPECT_EQ(std::string(error.what()), "File not found at " + (dir.path() / "gone.dmg").string());
    }
    EXPECT_TRUE(tools.calls().empty());
}

TEST_F(NotarizerTest, StapleFailureTakesStandardOutputThenError) {
    const test::MessageCase cases[] = {
        {"empty output wins over error", "", "Could not validate ticket", ""},
        {"output", "The staple and validate action failed! Error 65.", "err",
         "The staple and validate action failed! Error 65."},
        {"error when output not collected", std::nullopt, "err text", "err text"},
        {"neither collected", std::nullopt, std::nullopt, "Unknown error"},
    };
    for (const auto& c : cases) {
        StandIns local;
        local.install("xcrun", {test::failingAnswer(c)}, "acting-stand-in");
        try {
            Notarizer::staple(dmg);
            ADD_FAILURE() << c.name;
        } catch (const NotarizationError& error) {
            EXPECT_EQ(error.kind(), NotarizationError::Kind::stapleFailed) << c.name;
            EXPECT_EQ(std::string(error.what()), "Stapling notarization ticket failed: " + c.message)
                << c.name;
        }
    }
}

TEST_F(NotarizerTest, NotarizedByStapledTicketOrGatekeeper) {
    struct Case {
        const char* name;
        int validateExit;
        std::optional<int> spctlExit; // absent: spctl must not be asked
        bool expected;
    } cases[] = {
        {"stapled ticket", 0, std::nullopt, true},
        {"Gatekeeper accepts without ticket", 65, 0, true},
        {"neither", 65, 3, false},
    };
    for (const auto& c : cases) {
        StandIns local;
        local.install("xcrun", {{.whenArgs = {"validate"}, .exitCode = c.validateExit}});
        local.install("spctl", {{.exitCode = c.spctlExit.value_or(0)}});
        EXPECT_EQ(Notarizer::isNotarized(dmg), c.expected) << c.name;
        EXPECT_THAT(local.calls("xcrun").at(0).argv, ElementsAre("stapler", "validate", dmg.string()))
            << c.name;
        const auto spctl = local.calls("spctl");
        EXPECT_EQ(spctl.size(), c.spctlExit ? 1u : 0u) << c.name;
        if (!spctl.empty()) {
            EXPECT_THAT(spctl[0].argv, ElementsAre("--assess", "-v", dmg.string())) << c.name;
        }
    }
}

TEST_F(NotarizerTest, MissingFileIsNotNotarizedButMissingToolsFail) {
    tools.install("xcrun", {{.exitCode = 1}});
    tools.install("spctl", {{.exitCode = 3}});
    EXPECT_FALSE(Notarizer::isNotarized(dir.path() / "gone.dmg"));
    StandIns none;
    EXPECT_THROW(Notarizer::isNotarized(dmg), ProcessError);
}

} // namespace
} // namespace tarvo
