#include "TarvoCLI/Commands/Release/ReleaseProvisioningProfile.hpp"

#include "Platform/Base64.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "ReleaseFixtures.hpp"
#include "ServiceBackedRunner.hpp"
#include "TarvoAPI/APITestSupport.hpp"
#include "TarvoCore/SelfHostedStorage.hpp"
#include "TarvoCore/Services/ReleaseUploader/AppcastReleaseUploader.hpp"
#include "TarvoNotarization/Xcodebuild.hpp"
#include "support/StandIns.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace tarvo;
using namespace tarvo::test;
using testing::Contains;
using testing::HasSubstr;
using testing::IsSupersetOf;
using testing::Not;
using testing::StartsWith;

namespace fs = std::filesystem;

namespace {

const std::string profileUUID = "0F3C2E4A-5B6D-4E7F-8A9B-0C1D2E3F4A5B";
const std::string base64Message = "TARVO_PROVISIONING_PROFILE is not valid base64. Encode the profile with "
                                  "`base64 < profile.provisionprofile | pbcopy`.";
const std::string schemeMessage = "--scheme is required when releasing from an Xcode project or workspace";
const std::string needsProfileLine =
    "error: \"Demo\" requires a provisioning profile. Select a provisioning profile in the Signing & "
    "Capabilities editor.";

fs::path profileFixture(const std::string& name) { return fixturesDir() / "TarvoNotarization" / name; }

/// `security cms -D` answered by openssl, as the real tool decodes the envelope.
void installDecoder(StandIns& tools) {
    StandInAnswer answer{.whenArgs = {"cms", "-D"}};
    answer.extra = {{"action", "cms-decode"}};
    tools.install("security", {answer}, "acting-stand-in");
}

/// An archive that succeeds and holds the built app; `app` replaces keys of its Info.plist.
StandInAnswer builtArchive(nlohmann::json app = nlohmann::json::object()) {
    StandInAnswer answer = scriptedAnswer(
        {{{"out", "compiling"}}, {{"archive", true}, {"app", app}}, {{"out", "** ARCHIVE SUCCEEDED **"}}});
    answer.whenArgs = {"archive"};
    return answer;
}

/// An archive that fails because the app's entitlements need a provisioning profile.
StandInAnswer needsProfile(std::optional<int> times = 1) {
    StandInAnswer answer = scriptedAnswer({{{"err", "error: first problem"}},
                                           {{"out", "note: unrelated"}},
                                           {{"err", "error: second problem"}},
                                           {{"err", needsProfileLine}}},
                                          65, times);
    answer.whenArgs = {"archive"};
    return answer;
}

nlohmann::json lastJSONLine(const std::string& out) {
    const auto end = out.find_last_not_of('\n');
    const auto start = out.rfind('\n', end);
    return nlohmann::json::parse(out.substr(start == std::string::npos ? 0 : start + 1));
}

std::vector<std::string> installedProfiles() {
    const fs::path home = std::getenv("HOME");
    std::vector<std::string> found;
    for (const char* folder : {"Library/MobileDevice/Provisioning Profiles",
                               "Library/Developer/Xcode/UserData/Provisioning Profiles"}) {
        const fs::path file = home / folder / (profileUUID + ".provisionprofile");
        if (fs::exists(file) && readFile(file) == readFile(profileFixture("developer-id.provisionprofile")))
            found.push_back(folder);
    }
    return found;
}

class ReleaseArchive : public testing::Test {
protected:
    TempDir dir;
    StandIns tools;
    fs::path project = [this] {
        fs::create_directories(dir / "Demo.xcodeproj");
        return dir / "Demo.xcodeproj";
    }();

    /// The stand-in's archive runs, in order.
    std::vector<StandInCall> archiveRuns() const {
        std::vector<StandInCall> runs;
        for (auto& call : tools.calls("xcodebuild"))
            if (!call.argv.empty() && call.argv.back() == "archive")
                runs.push_back(call);
        return runs;
    }

    ChildResult release(std::vector<std::string> arguments,
                        const std::map<std::string, std::string>& env = {}) {
        arguments.insert(arguments.begin(), {project.string(), "--format", "json", "--non-interactive"});
        return runRelease(arguments, dir.path(), env);
    }
};

} // namespace

TEST(ReleaseProvisioning, ChoosesTheFirstDeveloperIDCertificateElseTheFirst) {
    using Names = std::vector<std::string>;
    const std::vector<std::pair<Names, std::optional<std::string>>> cases = {
        {{"Apple Development: Jane", "Developer ID Application: Jane (T1)", "Developer ID Application: B"},
         "Developer ID Application: Jane (T1)"},
        {{"Apple Development: Jane", "Apple Distribution: Jane"}, "Apple Development: Jane"},
        {{}, std::nullopt},
    };
    for (const auto& [names, expected] : cases)
        EXPECT_EQ(ReleaseProvisioningProfile::chooseIdentity(names), expected) << names.size();
}

TEST_F(ReleaseArchive, ProfileIsResolvedBeforeTheSchemeAndItsDecodedCopyNeverStays) {
    installDecoder(tools);
    const auto encoded = [](const std::string& fixture) {
        return base64Encode(readFile(profileFixture(fixture)));
    };
    const std::string developerID = profileFixture("developer-id.provisionprofile").string();
    struct Case {
        const char* name;
        std::optional<std::string> option;
        std::optional<std::string> variable;
        std::string code;
        std::string message; // the start of the message
    };
    const std::vector<Case> cases = {
        {"not base64", std::nullopt, "@@@@", "invalid_argument", base64Message},
        {"wrapped over lines", std::nullopt, encoded("developer-id.provisionprofile").insert(64, "\n"),
         "invalid_argument", base64Message},
        {"empty option", "", "@@@@", "invalid_argument", base64Message},
        {"missing file", "gone.provisionprofile", "@@@@", "invalid_argument",
         "Provisioning profile not found at " + (dir / "gone.provisionprofile").string()},
        {"development profile", std::nullopt, encoded("development.provisionprofile"), "release_failed",
         "Release failed: "},
        {"file beats variable", developerID, "@@@@", "missing_argument", schemeMessage},
        {"from the variable", std::nullopt, encoded("developer-id.provisionprofile"), "missing_argument",
         schemeMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(fs::path(std::getenv("HOME")) / "Library");
        std::vector<std::string> arguments = {project.string(), "--format", "json"};
        if (c.option)
            arguments.insert(arguments.end(), {"--provisioning-profile", *c.option});
        const auto result = runRelease(arguments, dir.path(), {{"TARVO_PROVISIONING_PROFILE", *c.variable}});
        EXPECT_EQ(result.exitCode, 1);
        const auto record = lastJSONLine(result.out);
        EXPECT_EQ(record["code"], c.code);
        EXPECT_THAT(record["message"].get<std::string>(), StartsWith(c.message));
        if (c.code == "missing_argument")
            EXPECT_EQ(installedProfiles().size(), 2u);
    }
    // Decoded profiles were read from private files, which are gone.
    int decoded = 0;
    for (const auto& call : tools.calls("security")) {
        const std::string& input = call.argv.back();
        if (fs::path(input).filename().string().starts_with("tarvo-")) {
            ++decoded;
            EXPECT_EQ(call.modes.at(input), "0o600");
            EXPECT_FALSE(fs::exists(input));
        }
    }
    EXPECT_EQ(decoded, 2);
}

TEST_F(ReleaseArchive, DecodedProfileIsRemovedWhenTheRunGoesOn) {
    // In-process, so that this process's temporary folder can be looked into afterwards.
    installDecoder(tools);
    CommandRunner runner;
    runner.environment.variables["TARVO_PROVISIONING_PROFILE"] =
        base64Encode(readFile(profileFixture("development.provisionprofile")));
    EXPECT_EQ(runner.run({"release", project.string(), "--scheme", "Demo"}).status, 1);
    runner.environment.variables["TARVO_PROVISIONING_PROFILE"] =
        base64Encode(readFile(profileFixture("developer-id.provisionprofile")));
    tools.install("xcodebuild", {{.err = "error: failed", .exitCode = 65}});
    EXPECT_EQ(runner.run({"release", project.string(), "--scheme", "Demo"}).status, 1);
    ASSERT_EQ(tools.calls("security").size(), 2u);
    for (const auto& entry : fs::directory_iterator(TemporaryDirectory::path()))
        EXPECT_THAT(entry.path().filename().string(), Not(StartsWith("tarvo-"))) << entry.path();
}

TEST_F(ReleaseArchive, RetriesOnceWithTheStrongestSigningAtHand) {
    installDecoder(tools);
    const std::string profile = profileFixture("developer-id.provisionprofile").string();
    const std::map<std::string, std::string> apiKey = {{"ASC_API_KEY_ID", "KEY123"},
                                                       {"ASC_API_ISSUER", "issuer-1"},
                                                       {"ASC_API_KEY", base64Encode("p8 key")}};
    const std::vector<std::string> manual = {
        "CODE_SIGN_STYLE=Manual", "CODE_SIGN_IDENTITY=Developer ID Application: Jane Doe (ABCDE12345)",
        "PROVISIONING_PROFILE_SPECIFIER=" + profileUUID, "DEVELOPMENT_TEAM=ABCDE12345"};
    const std::vector<std::string> withKey = {"-allowProvisioningUpdates", "-authenticationKeyID", "KEY123",
                                              "-authenticationKeyIssuerID", "issuer-1"};
    struct Case {
        const char* name;
        std::vector<StandInAnswer> answers;
        std::vector<std::string> options;
        std::map<std::string, std::string> env;
        std::vector<std::string> retrySigning; // empty: no second run
        std::string progress;
        std::string failure; // empty: the archive is built and imported
    };
    const std::vector<Case> cases = {
        {"needs nothing: one ad hoc run even with a profile",
         {builtArchive()},
         {"--provisioning-profile", profile},
         apiKey,
         {},
         "",
         ""},
        {"profile given",
         {needsProfile(), builtArchive()},
         {"--provisioning-profile", profile},
         apiKey,
         manual,
         "retrying with the provided profile",
         ""},
        {"API key given",
         {needsProfile(), builtArchive()},
         {},
         apiKey,
         withKey,
         "retrying with App Store Connect API-key provisioning",
         ""},
        {"neither, in CI",
         {needsProfile(), builtArchive()},
         {},
         {{"CI", "true"}},
         {},
         "",
         "provisioning_profile_required"},
        {"retry fails again",
         {needsProfile(std::nullopt)},
         {},
         apiKey,
         withKey,
         "",
         "provisioning_profile_required"},
        {"incomplete API key",
         {needsProfile(), builtArchive()},
         {},
         {{"ASC_API_KEY_ID", "KEY123"}},
         {},
         "",
         "invalid_argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools.install("xcodebuild", c.answers, "acting-stand-in");
        const auto before = archiveRuns().size();
        std::vector<std::string> options = {"--scheme", "Demo"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const auto result = release(options, c.env);
        EXPECT_EQ(result.exitCode, 1);
        const auto all = archiveRuns();
        const std::vector<StandInCall> runs(all.begin() + static_cast<long>(before), all.end());
        ASSERT_EQ(runs.size(), c.retrySigning.empty() ? 1u : 2u);
        EXPECT_THAT(runs[0].argv, IsSupersetOf({"CODE_SIGN_STYLE=Manual", "CODE_SIGN_IDENTITY=-"}));
        if (!c.retrySigning.empty())
            EXPECT_THAT(runs[1].argv, IsSupersetOf(c.retrySigning));
        if (!c.progress.empty())
            EXPECT_THAT(result.err, HasSubstr("Entitlements require a provisioning profile; " + c.progress));
        // xcodebuild's lines reach standard error only; standard output holds the one record.
        EXPECT_THAT(result.out, Not(HasSubstr("compiling")));
        if (c.failure.empty()) {
            EXPECT_THAT(result.err, HasSubstr("compiling\n** ARCHIVE SUCCEEDED **\n"));
            EXPECT_THAT(result.err, HasSubstr("App metadata extracted"));
        } else {
            EXPECT_EQ(lastJSONLine(result.out)["code"], c.failure);
        }
    }
}

TEST_F(ReleaseArchive, WithoutARetryTheErrorQuotesXcodebuildsLastErrorLines) {
    tools.install("xcodebuild", {needsProfile()}, "acting-stand-in");
    const auto result = release({"--scheme", "Demo"}, {{"CI", "true"}});
    const std::string message = lastJSONLine(result.out)["message"];
    EXPECT_THAT(message, HasSubstr("error: first problem\nerror: second problem\n" + needsProfileLine));
    EXPECT_THAT(message, Not(HasSubstr("note: unrelated")));
}
