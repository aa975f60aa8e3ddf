#include "TarvoNotarization/Codesigner.hpp"

#include "Platform/ProcessError.hpp"
#include "TarvoNotarization/CodesigningError.hpp"
#include "TarvoNotarization/Scenarios.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

namespace tarvo {
namespace {

using test::StandIns;
using testing::ElementsAre;

TEST(Codesigner, SignsWithElevenArgumentsInOrder) {
    StandIns tools;
    test::TempDir dir;
    const auto app = dir.write("Foo.app/Contents/Info.plist", "").parent_path().parent_path();
    tools.install("codesign", {{}});

    Codesigner::sign(app, "Developer ID Application: Jane Doe (ABCDE12345)");

    const auto calls = tools.calls("codesign");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(calls[0].argv,
                ElementsAre("--deep", "--force", "--verify", "--verbose", "--sign",
                            "Developer ID Application: Jane Doe (ABCDE12345)", "--options", "runtime",
                            "--timestamp", "--preserve-metadata=entitlements", app.string()));
    EXPECT_EQ(calls[0].input, "");
}

TEST(Codesigner, MissingAppFailsBeforeCodesignRuns) {
    StandIns tools;
    tools.install("codesign", {{}});
    try {
        Codesigner::sign("/nowhere/Foo.app", "X");
        FAIL() << "signed a missing app";
    } catch (const CodesigningError& error) {
        EXPECT_EQ(error.kind(), CodesigningError::Kind::appNotFound);
        EXPECT_STREQ(error.what(), "Application not found at /nowhere/Foo.app");
    }
    EXPECT_TRUE(tools.calls().empty());
}

TEST(Codesigner, SigningFailureTakesStandardErrorThenOutput) {
    const test::MessageCase cases[] = {
        {"both", "out text", "err text", "err text"},
        {"empty error still wins", "out text", "", ""},
        {"output when error not collected", "out text", std::nullopt, "out text"},
        {"neither collected", std::nullopt, std::nullopt, "Unknown error"},
    };
    test::TempDir dir;
    const auto app = dir.write("Foo.app/x", "").parent_path();
    for (const auto& c : cases) {
        StandIns tools;
        tools.install("codesign", {test::failingAnswer(c)}, "acting-stand-in");
        try {
            Codesigner::sign(app, "X");
            ADD_FAILURE() << c.name;
        } catch (const CodesigningError& error) {
            EXPECT_EQ(error.kind(), CodesigningError::Kind::signingFailed) << c.name;
            EXPECT_EQ(std::string(error.what()), "Codesigning failed: " + c.message) << c.name;
        }
    }
}

TEST(Codesigner, DistributionSignatureIsReadFromStandardErrorWhateverTheExitCode) {
    struct Case {
        const char* err;
        int exitCode;
        bool expected;
    } cases[] = {
        {"Executable=/x\nAuthority=Developer ID Application: Jane Doe (ABCDE12345)\nAuthority=Apple Root "
         "CA\n",
         1, true},
        {"Authority=Apple Development: Jane Doe (ABCDE12345)\n", 0, false},
        {"Signature=adhoc\n", 0, false},
        {"/x: code object is not signed at all\n", 1, false},
    };
    for (const auto& c : cases) {
        StandIns tools;
        tools.install("codesign", {{.out = "Authority=Developer ID Application: in the wrong stream",
                                    .err = c.err,
                                    .exitCode = c.exitCode}});
        EXPECT_EQ(Codesigner::isSignedForDistribution("/x/Foo.app"), c.expected) << c.err;
        const auto calls = tools.calls("codesign");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_THAT(calls[0].argv, ElementsAre("-dvv", "/x/Foo.app"));
    }
}

TEST(Codesigner, ToolThatCannotStartIsNotSignedAndFailsSigning) {
    StandIns tools; // no codesign in the folder
    EXPECT_FALSE(Codesigner::isSignedForDistribution("/x/Foo.app"));
    test::TempDir dir;
    EXPECT_THROW(Codesigner::sign(dir.path(), "X"), ProcessError);
}

TEST(Codesigner, ParsesIdentityListing) {
    const std::string hash = "0123456789ABCDEF0123456789abcdef01234567";
    const std::string listing = "Policy: Code Signing\n"
                                "  Matching identities\n"
                                "  1) " +
                                hash +
                                " \"Developer ID Application: Jane Doe (ABCDE12345)\"\n"
                                "  2) 89ABCDEF \"Apple Development: jane@example.com (Z9Y8X7W6V5)\"\n"
                                "  3) 1111 \"Lower team (abcde12345)\"\n"
                                "  4) 2222 \"No team at all\"\n"
                                "  5) 3333 \"Team not last (ABCDE12345) here\"\n"
                                "  6) NOTHEX \"Name (ABCDE12345)\"\n"
                                "  7) " +
                                hash +
                                " \"Developer ID Application: Jane Doe (ABCDE12345)\"\n"
                                "     7 valid identities found\n";
    const auto identities = Codesigner::parseIdentities(listing);
    EXPECT_EQ(identities, (std::vector<CodesignIdentity>{
                              {hash, "Developer ID Application: Jane Doe (ABCDE12345)", "ABCDE12345"},
                              {"89ABCDEF", "Apple Development: jane@example.com (Z9Y8X7W6V5)", "Z9Y8X7W6V5"},
                              {hash, "Developer ID Application: Jane Doe (ABCDE12345)", "ABCDE12345"},
                          }));
    EXPECT_TRUE(Codesigner::parseIdentities("     0 valid identities found\n").empty());
    EXPECT_TRUE(Codesigner::parseIdentities("").empty());
    // Nested parentheses: the team is what the last ones hold.
    EXPECT_EQ(Codesigner::parseIdentities("1) AB \"Jane (Work) Doe (TEAM1)\"").at(0).teamID, "TEAM1");
}

TEST(Codesigner, ListsIdentitiesWithSecurityAndKeepsDeveloperIDOnes) {
    StandIns tools;
    tools.install("security", {{.out = "  1) AA \"Apple Development: Jane (TEAM000001)\"\n"
                                       "  2) BB \"Developer ID Application: Jane (TEAM000001)\"\n"
                                       "  3) CC \"Developer ID Installer: Jane (TEAM000001)\"\n"
                                       "  4) DD \"Developer ID Application: Joe (TEAM000002)\"\n"
                                       "     4 valid identities found\n"}});
    EXPECT_EQ(Codesigner::availableIdentities().size(), 4u);
    const auto developerID = Codesigner::developerIDIdentities();
    ASSERT_EQ(developerID.size(), 2u);
    EXPECT_EQ(developerID[0].hash, "BB");
    EXPECT_EQ(developerID[1].hash, "DD");
    const auto calls = tools.calls("security");
    ASSERT_FALSE(calls.empty());
    EXPECT_THAT(calls[0].argv, ElementsAre("find-identity", "-v", "-p", "codesigning"));
}

TEST(Codesigner, ListsAKeychainOfManyIdentities) {
    std::string listing;
    for (int index = 1; index <= 1199; ++index)
        listing += fmt::format("  {}) {:040X} \"Developer ID Application: Build Agent {} (TEAM{:06})\"\n",
                               index, index, index, index);
    listing += "     1199 valid identities found\n";
    ASSERT_GT(listing.size(), 65536u);
    StandIns tools;
    tools.install("security", {{.out = listing}});
    const auto identities = Codesigner::availableIdentities();
    ASSERT_EQ(identities.size(), 1199u);
    EXPECT_EQ(identities.back().teamID, "TEAM001199");
}

TEST(Codesigner, AnIdentityLookupThatHangsIsKilledAtItsTime) {
    StandIns tools;
    tools.install("security", {{.out = "     0 valid identities found\n", .delaySeconds = 120}});
    ::setenv(Codesigner::identityLookupTimeoutVariable, "1", 1);
    const auto started = std::chrono::steady_clock::now();
    try {
        Codesigner::availableIdentities();
        ADD_FAILURE() << "the hung lookup returned";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.kind(), ProcessError::Kind::timedOut);
        EXPECT_THAT(error.what(), testing::HasSubstr("did not exit within 1 second and"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST(Codesigner, DiscoveryFailureTakesStandardErrorOnly) {
    const test::MessageCase cases[] = {
        {"error text", "out text", "keychain locked", "keychain locked"},
        {"empty error", "out text", "", ""},
        {"output never counts", "out text", std::nullopt, "Unknown error"},
    };
    for (const auto& c : cases) {
        StandIns tools;
        tools.install("security", {test::failingAnswer(c)}, "acting-stand-in");
        try {
            Codesigner::availableIdentities();
            ADD_FAILURE() << c.name;
        } catch (const CodesigningError& error) {
            EXPECT_EQ(error.kind(), CodesigningError::Kind::discoveryFailed) << c.name;
            EXPECT_EQ(std::string(error.what()), "Failed to discover codesigning identities: " + c.message)
                << c.name;
        }
    }
}

} // namespace
} // namespace tarvo
