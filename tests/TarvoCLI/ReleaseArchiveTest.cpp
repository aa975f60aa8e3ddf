#include "TarvoCLI/Commands/Release/ReleaseProvisioningProfile.hpp"

#include "Platform/Base64.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "ReleaseFixtures.hpp"
#include "ServiceBackedRunner.hpp"
#include "TarvoAPI/APITestSupport.hpp"
#include "TarvoCore/SelfHostedStorage.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/ReleaseUploader/AppcastReleaseUploader.hpp"
#include "TarvoNotarization/Xcodebuild.hpp"
#include "support/PseudoTerminal.hpp"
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

// Must be the UUID inside the developer-id fixture: an installed profile is stored under this
// name, and the manual signing settings pass it to xcodebuild as the profile specifier.
const std::string profileUUID = "0F3C2E4A-5B6D-4E7F-8A9B-0C1D2E3F4A5B";
const std::string base64Message = "TARVO_PROVISIONING_PROFILE is not valid base64. Encode the profile with "
                                  "`base64 < profile.provisionprofile | pbcopy`.";
const std::string schemeMessage = "--scheme is required when releasing from an Xcode project or workspace";
// The release command recognises this kind of error in xcodebuild's output and takes it as the
// reason to try again with other signing, so its wording matters.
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
    // The steps are played in order: a line of output, the archive itself, then the closing line.
    // Tests look for "compiling" to learn where xcodebuild's output went.
    StandInAnswer answer = scriptedAnswer(
        {{{"out", "compiling"}}, {{"archive", true}, {"app", app}}, {{"out", "** ARCHIVE SUCCEEDED **"}}});
    // Limits the answer to archive runs, so that a query for the build settings cannot use it up.
    answer.whenArgs = {"archive"};
    return answer;
}

/// An archive that fails because the app's entitlements need a provisioning profile.
StandInAnswer needsProfile(std::optional<int> times = 1) {
    // With the default of 1 the failure is given once and the retry meets the next answer; with
    // nullopt the retry fails in the same way. The lines alternate between the two output streams
    // and include a note, so that a test can check which of them the final error quotes.
    StandInAnswer answer = scriptedAnswer({{{"err", "error: first problem"}},
                                           {{"out", "note: unrelated"}},
                                           {{"err", "error: second problem"}},
                                           {{"err", needsProfileLine}}},
                                          65, times);
    answer.whenArgs = {"archive"};
    return answer;
}

// Picks the last line that is not empty: for "a\n{}\n" the search ends at the brace, finds the
// newline before it and parses from there, where the trailing newline is harmless whitespace. With
// a single line there is no newline to find and parsing starts at 0. Output without JSON on its
// last line makes the parser throw, which fails the test.
nlohmann::json lastJSONLine(const std::string& out) {
    const auto end = out.find_last_not_of('\n');
    const auto start = out.rfind('\n', end);
    return nlohmann::json::parse(out.substr(start == std::string::npos ? 0 : start + 1));
}

// Lists the folders that hold the profile, comparing bytes with the fixture, so a truncated or
// re-encoded copy does not count. HOME must be set.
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

/// The scheme's build settings as `xcodebuild -showBuildSettings -json` gives them.
StandInAnswer buildSettingsOf(const std::string& identifier) {
    // The identifier is pasted into the JSON text as it is, so it must not contain quotes or
    // backslashes.
    return {.whenArgs = {"-showBuildSettings"},
            .out = R"([{"target":"Demo","buildSettings":{"PRODUCT_BUNDLE_IDENTIFIER":")" + identifier +
                   R"(","WRAPPER_EXTENSION":"app"}}])"};
}

/// Disk-image settings stored for the app: only a disk image can carry an archived app.
void storeDiskImageSettings(const std::string& bundleIdentifier) {
    CommandEnvironment::defaultSettings()->setReleaseSettings(
        ReleaseSettings{.codesignIdentity = {identityHash, identityName, "TEAM123456"},
                        .keychainProfile = "",
                        .dmgEnabled = true},
        bundleIdentifier);
}

class ReleaseArchive : public testing::Test {
protected:
    void SetUp() override { storeDiskImageSettings("com.example.demo"); }

    /// xcodebuild answering `answers`, after the scheme's build settings for com.example.demo.
    void installXcodebuild(std::vector<StandInAnswer> answers) {
        // The answer is picked by its arguments, so putting this one first does not get in the way
        // of the archive answers. Runs that are given --bundle-id do not need it.
        answers.insert(answers.begin(), buildSettingsOf("com.example.demo"));
        tools.install("xcodebuild", answers, "acting-stand-in");
    }

    TempDir dir;
    StandIns tools;
    // Must be declared after `dir`: members are initialised in the order of their declaration, and
    // this initialiser creates a folder inside it.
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

    // Puts the project and the options for machine-readable, unattended output before the test's
    // own, so the last line of standard output is the record that lastJSONLine reads.
    ChildResult release(std::vector<std::string> arguments,
                        const std::map<std::string, std::string>& env = {}) {
        arguments.insert(arguments.begin(), {project.string(), "--format", "json", "--non-interactive"});
        return runRelease(arguments, dir.path(), env);
    }
};

} // namespace

TEST(ReleaseProvisioning, ChoosesTheFirstDeveloperIDCertificateElseTheFirst) {
    using Names = std::vector<std::string>;
    // The first case holds two Developer ID certificates behind a development one: the first of
    // the two must win over both the earlier development certificate and the later B. An empty
    // list gives no identity at all.
    const std::vector<std::pair<Names, std::optional<std::string>>> cases = {
        {{"Apple Development: Jane", "Developer ID Application: Jane (T1)", "Developer ID Application: B"},
         "Developer ID Application: Jane (T1)"},
        {{"Apple Development: Jane", "Apple Distribution: Jane"}, "Apple Development: Jane"},
        {{}, std::nullopt},
    };
    for (const auto& [names, expected] : cases)
        EXPECT_EQ(ReleaseProvisioningProfile::chooseIdentity(names), expected) << names.size();
}

// No case passes --scheme, and that is the probe: a bad profile must be reported as itself, while
// an accepted one lets the run go on until it fails with missing_argument for the scheme.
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
    // "@@@@" serves as a marker that the variable was read. An empty option falls back to the
    // variable and so reports bad base64, but a named file wins even when it does not exist.
    // Base64 broken by a newline is refused, not repaired. The development profile decodes well
    // and is refused only afterwards, hence the different code.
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
        // Each case has to start without installed profiles, or a copy left by an earlier case
        // would satisfy the check below. This deletes the whole Library folder, so HOME must point
        // to a scratch folder when these tests run.
        fs::remove_all(fs::path(std::getenv("HOME")) / "Library");
        std::vector<std::string> arguments = {project.string(), "--format", "json"};
        if (c.option)
            arguments.insert(arguments.end(), {"--provisioning-profile", *c.option});
        // Every case in the table has to fill in `variable`, since it is dereferenced here without
        // a check.
        const auto result = runRelease(arguments, dir.path(), {{"TARVO_PROVISIONING_PROFILE", *c.variable}});
        EXPECT_EQ(result.exitCode, 1);
        const auto record = lastJSONLine(result.out);
        EXPECT_EQ(record["code"], c.code);
        EXPECT_THAT(record["message"].get<std::string>(), StartsWith(c.message));
        // Getting as far as the scheme error means the profile was accepted, and by then it must
        // already lie in both folders.
        if (c.code == "missing_argument") {
            EXPECT_EQ(installedProfiles().size(), 2u);
        }
    }
    // Decoded profiles were read from private files, which are gone.
    int decoded = 0;
    for (const auto& call : tools.calls("security")) {
        // The file to decode is the last argument of the security call. Temporary copies are told
        // from a profile given by path through their name, which begins with "tarvo-".
        const std::string& input = call.argv.back();
        if (fs::path(input).filename().string().starts_with("tarvo-")) {
            ++decoded;
            EXPECT_EQ(call.modes.at(input), "0o600");
            EXPECT_FALSE(fs::exists(input));
        }
    }
    // Two cases decode from the variable: the development profile and the last one. Invalid base64
    // never reaches the decoder, and the profile given as a file is read where it lies.
    EXPECT_EQ(decoded, 2);
}

TEST_F(ReleaseArchive, DecodedProfileIsRemovedWhenTheRunGoesOn) {
    // In-process, so that this process's temporary folder can be looked into afterwards.
    installDecoder(tools);
    CommandRunner runner;
    runner.environment.variables["TARVO_PROVISIONING_PROFILE"] =
        base64Encode(readFile(profileFixture("development.provisionprofile")));
    // This run is refused because of its development profile; the second one below accepts its
    // profile and fails later, in xcodebuild. Cleaning up has to work on both ways out.
    EXPECT_EQ(runner.run({"release", project.string(), "--scheme", "Demo"}).status, 1);
    runner.environment.variables["TARVO_PROVISIONING_PROFILE"] =
        base64Encode(readFile(profileFixture("developer-id.provisionprofile")));
    tools.install("xcodebuild", {{.err = "error: failed", .exitCode = 65}});
    EXPECT_EQ(runner.run({"release", project.string(), "--scheme", "Demo"}).status, 1);
    // Without this check the test could pass emptily: a run that stopped before decoding would
    // leave no file behind either.
    ASSERT_EQ(tools.calls("security").size(), 2u);
    for (const auto& entry : fs::directory_iterator(TemporaryDirectory::path()))
        EXPECT_THAT(entry.path().filename().string(), Not(StartsWith("tarvo-"))) << entry.path();
}

TEST_F(ReleaseArchive, RetriesOnceWithTheStrongestSigningAtHand) {
    installDecoder(tools);
    const std::string profile = profileFixture("developer-id.provisionprofile").string();
    // All three values are needed together; the last case of the table gives just one of them and
    // expects invalid_argument.
    const std::map<std::string, std::string> apiKey = {{"ASC_API_KEY_ID", "KEY123"},
                                                       {"ASC_API_ISSUER", "issuer-1"},
                                                       {"ASC_API_KEY", base64Encode("p8 key")}};
    // Identity and team are not passed to the command anywhere in this test; they have to be taken
    // from the provided profile.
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
    // The second case offers both a profile and an API key, and the profile must win. With
    // neither, an unattended run does not try again and asks for a profile. The incomplete key is
    // reported only after the first archive has failed, as its single run shows, since a key is
    // not needed before that.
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
        installXcodebuild(c.answers);
        // The log still holds the runs of earlier cases, so only what lies beyond this count
        // belongs to the current one.
        const auto before = archiveRuns().size();
        std::vector<std::string> options = {"--scheme", "Demo"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const auto result = release(options, c.env);
        // Even the cases whose archive succeeds end with 1, as the run stops at a later stage.
        // Whether the archive was built and read is therefore judged from standard error below.
        EXPECT_EQ(result.exitCode, 1);
        const auto all = archiveRuns();
        const std::vector<StandInCall> runs(all.begin() + static_cast<long>(before), all.end());
        // Must be an assertion, because runs[0] and runs[1] are read next. One run means no retry
        // took place.
        ASSERT_EQ(runs.size(), c.retrySigning.empty() ? 1u : 2u);
        // The first attempt is always signed ad hoc, which is what the identity "-" means, even
        // when a profile or key is at hand.
        EXPECT_THAT(runs[0].argv, IsSupersetOf({"CODE_SIGN_STYLE=Manual", "CODE_SIGN_IDENTITY=-"}));
        if (!c.retrySigning.empty()) {
            EXPECT_THAT(runs[1].argv, IsSupersetOf(c.retrySigning));
        }
        if (!c.progress.empty()) {
            EXPECT_THAT(result.err, HasSubstr("Entitlements require a provisioning profile; " + c.progress));
        }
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
    installXcodebuild({needsProfile()});
    // CI without a profile or key rules out a second attempt, so the first failure is the one
    // reported.
    const auto result = release({"--scheme", "Demo"}, {{"CI", "true"}});
    const std::string message = lastJSONLine(result.out)["message"];
    // The error lines are quoted in their order and joined directly, so the note that stood
    // between the first two must have been dropped.
    EXPECT_THAT(message, HasSubstr("error: first problem\nerror: second problem\n" + needsProfileLine));
    EXPECT_THAT(message, Not(HasSubstr("note: unrelated")));
}

TEST_F(ReleaseArchive, GivenAndTimestampBuildNumbersReachTheArchiveAndAreVerified) {
    // In the order of the three runs below: an app that keeps its own build number 7, one with a
    // fixed version string, and one without replaced values, which passes the check of the
    // timestamp.
    installXcodebuild({builtArchive({{"CFBundleVersion", "7"}}),
                       builtArchive({{"CFBundleShortVersionString", "1.0"}}), builtArchive()});
    // An Info.plist that hard-codes its build number ignores the override: found after the build.
    auto result = release({"--scheme", "Demo", "--build-number", "42", "--marketing-version", "2.0"});
    EXPECT_EQ(lastJSONLine(result.out)["code"], "build_version_override_ignored");
    EXPECT_THAT(lastJSONLine(result.out)["message"].get<std::string>(), HasSubstr("42"));
    // The override did reach xcodebuild; the error comes from comparing the requested 42 with the
    // 7 found in the built app.
    EXPECT_THAT(archiveRuns().at(0).argv,
                IsSupersetOf({"CURRENT_PROJECT_VERSION=42", "MARKETING_VERSION=2.0"}));
    // Without requested values nothing is overridden, and nothing is compared.
    result = release({"--scheme", "Demo"});
    EXPECT_THAT(result.err, HasSubstr("App metadata extracted"));
    EXPECT_NE(lastJSONLine(result.out)["code"], "build_version_override_ignored");
    // Copying the vector is needed: archiveRuns() returns a temporary, and looping directly over a
    // member of one of its elements would read it after its destruction.
    for (const auto& argument : std::vector(archiveRuns().at(1).argv))
        EXPECT_FALSE(argument.starts_with("CURRENT_PROJECT_VERSION=") ||
                     argument.starts_with("MARKETING_VERSION="));

    // Fourteen digits and the terminating zero fit the 16 characters. All fields have a fixed
    // width and run from year to second, so comparing the strings compares the times.
    const auto utcNow = [] {
        const std::time_t now = std::time(nullptr);
        char text[16];
        std::strftime(text, sizeof text, "%Y%m%d%H%M%S", std::gmtime(&now));
        return std::string(text);
    };
    // Taking the time on both sides of the run gives bounds that hold however long the run takes,
    // with no tolerance to choose.
    const std::string before = utcNow();
    result = release({"--scheme", "Demo", "--build-number", "timestamp"});
    const std::string after = utcNow();
    EXPECT_THAT(result.err, HasSubstr("App metadata extracted"));
    // Stays empty if the argument is missing, and the length check then fails.
    std::string stamp;
    for (const auto& argument : std::vector(archiveRuns().at(2).argv))
        if (argument.starts_with("CURRENT_PROJECT_VERSION="))
            stamp = argument.substr(std::string("CURRENT_PROJECT_VERSION=").size());
    EXPECT_EQ(stamp.size(), 14u);
    EXPECT_TRUE(before <= stamp && stamp <= after) << stamp;
}

// The highest build is uploaded in the middle (7, 12, 9), so neither the first nor the last entry
// of the appcast gives the right answer: 12 + 1 = 13.
TEST_F(ReleaseArchive, AutoBuildNumberIsOnePastTheHighestInTheAppcast) {
    SelfHostedStorage s3;
    const App app = s3.app;
    for (const std::int64_t version : {7, 12, 9}) {
        AppcastReleaseUploader uploader(app, s3.storage, s3.configuration.publicBaseURL, true);
        BundleInfo bundle{.url = Url::fromFilePath((dir / "Demo.app").string(), true),
                          .name = "Demo",
                          .identifier = "com.example.demo",
                          .minimumSystemVersion = "13.0",
                          .version = version,
                          .versionString = "1." + std::to_string(version)};
        uploader.upload(dir.write("Demo.dmg", "package"), bundle, "c2ln", {.releaseNotes = "Notes"});
    }
    tools.install("xcodebuild", {builtArchive(), builtArchive()}, "acting-stand-in");
    // Replaces the whole list of locally stored apps with this one, under the identifier that the
    // runs ask for. The bucket is the part that varies, which lets the second run tell the stored
    // destination from the given one.
    const auto storeApp = [&](const std::string& bucket) {
        LocalApp stored = *app.local();
        stored.bundleIdentifier = "com.example.demo";
        stored.storage.s3.bucket = bucket;
        CommandEnvironment::defaultSettings()->set(std::vector<LocalApp>{stored},
                                                   LocalAppRepository::storageKey);
    };
    const std::vector<std::string> destination = {"--s3-bucket",      "test-bucket",
                                                  "--s3-region",      S3Server::region,
                                                  "--s3-public-url",  "https://downloads.example.com/demo",
                                                  "--s3-endpoint",    s3.server.endpoint(),
                                                  "--s3-path-prefix", "releases"};
    // The exit status is not looked at; the three progress lines show that the number was looked
    // up, resolved and followed by a finished archive.
    const auto run = [&](bool givenDestination) {
        std::vector<std::string> options = {"--scheme",           "Demo",
                                            "--build-number",     "auto",
                                            "--bundle-id",        "com.example.demo",
                                            "--s3-access-key-id", S3Server::accessKeyId};
        if (givenDestination)
            options.insert(options.end(), destination.begin(), destination.end());
        const auto result = release(options, {{"AWS_SECRET_ACCESS_KEY", S3Server::secretAccessKey}});
        EXPECT_THAT(result.err, HasSubstr("Fetching released builds for com.example.demo"));
        EXPECT_THAT(result.err, HasSubstr("Next build number resolved"));
        EXPECT_THAT(result.err, HasSubstr("App metadata extracted"));
    };
    // The app stored for the identifier, and a destination given for the run, which wins over it.
    storeApp("test-bucket");
    run(false);
    // The stored app now points to a bucket that does not exist, so 13 can come out again only if
    // the destination options are used instead.
    storeApp("no-such-bucket");
    run(true);
    const auto calls = tools.calls("xcodebuild");
    // With --bundle-id given, the identifier need not be asked of xcodebuild, so the log holds
    // just the two archives.
    ASSERT_EQ(calls.size(), 2u) << "no build-settings query";
    for (const auto& call : calls)
        EXPECT_THAT(call.argv, Contains("CURRENT_PROJECT_VERSION=13"));
}

TEST_F(ReleaseArchive, AutoBuildNumberFromTheServiceAndItsFailures) {
    ServiceBackedRunner runner;
    const std::string appId = runner.service.addApp(runner.user.id, "Demo", "com.example.demo")["id"];
    APIClient client = makeClient(runner.service.baseUrl(), runner.user.token);
    for (const std::int64_t version : {7, 12, 9})
        client.createRelease({.title = "Demo",
                              .bundleVersion = version,
                              .bundleVersionString = "1.0",
                              .releaseNotes = "",
                              .minimumSystemVersion = "13.0",
                              .fileSize = 1,
                              .signature = "c2ln",
                              .isPublished = true,
                              .appID = *Uuid::parse(appId)});
    // SetUp stores settings for com.example.demo only; without these the second app would be
    // refused before its archive.
    storeDiskImageSettings("com.example.empty");
    // Names a third identifier on purpose: if a run queried the scheme despite --bundle-id, it
    // would look up the wrong app and fail.
    const StandInAnswer buildSettings = buildSettingsOf("com.example.other");
    tools.install("xcodebuild", {buildSettings, builtArchive()}, "acting-stand-in");
    const auto run = [&](std::vector<std::string> options) {
        options.insert(options.begin(), {"release", project.string(), "--scheme", "Demo", "--build-number",
                                         "auto", "--format", "json"});
        return runner.run(options);
    };
    auto result = run({"--bundle-id", "com.example.demo"});
    EXPECT_THAT(result.err, HasSubstr("App metadata extracted"));
    // A single call means the archive ran without a query for the build settings. The counts below
    // go on from here, because installing the tool again does not clear its log.
    ASSERT_EQ(tools.calls("xcodebuild").size(), 1u);
    EXPECT_THAT(tools.calls("xcodebuild")[0].argv, Contains("CURRENT_PROJECT_VERSION=13"));

    // An app without releases starts at 1.
    runner.service.addApp(runner.user.id, "Empty", "com.example.empty");
    tools.install("xcodebuild", {buildSettings, builtArchive({{"CFBundleIdentifier", "com.example.empty"}})},
                  "acting-stand-in");
    result = run({"--bundle-id", "com.example.empty"});
    EXPECT_THAT(result.err, HasSubstr("App metadata extracted"));
    ASSERT_EQ(tools.calls("xcodebuild").size(), 2u);
    EXPECT_THAT(tools.calls("xcodebuild")[1].argv, Contains("CURRENT_PROJECT_VERSION=1"));

    // The scheme's own identifier, which the service does not know.
    result = run({});
    EXPECT_THAT(tools.calls("xcodebuild").back().argv, Contains("-showBuildSettings"));
    EXPECT_EQ(lastJSONLine(result.out)["code"], "app_not_configured");
    EXPECT_THAT(lastJSONLine(result.out)["message"].get<std::string>(),
                StartsWith("App (com.example.other) not found. Run `tarvo setup` to register it"));

    // A lookup that fails must not be taken for an app without releases, which would start again
    // at 1. The run stops and names the way round it, an explicit build number.
    runner.service.failWith("GET", "/v1/users/apps", 503, R"({"message":"down for maintenance"})");
    result = run({"--bundle-id", "com.example.demo"});
    EXPECT_EQ(lastJSONLine(result.out)["code"], "release_failed");
    const std::string message = lastJSONLine(result.out)["message"];
    EXPECT_THAT(message, StartsWith("Could not determine the highest released build number: "));
    EXPECT_THAT(message, testing::EndsWith(" Pass an explicit --build-number to release anyway."));

    ServiceBackedRunner signedOut(false);
    result = signedOut.run({"release", project.string(), "--scheme", "Demo", "--build-number", "auto",
                            "--bundle-id", "com.example.demo", "--format", "json"});
    EXPECT_EQ(lastJSONLine(result.out)["code"], "not_authenticated");
    EXPECT_EQ(lastJSONLine(result.out)["message"],
              "Not logged in. Run `tarvo login`, or `tarvo setup` to register a new app.");
    // The two archives and the one query for the scheme's identifier; the three failed lookups
    // added no archive.
    EXPECT_EQ(tools.calls("xcodebuild").size(), 3u) << "nothing archived after a failed lookup";
}

TEST_F(ReleaseArchive, AHangingArchiveIsKilledAndReported) {
    const fs::path pidFile = dir / "xcodebuild.pid";
    StandInAnswer hang =
        scriptedAnswer({{{"out", "compiling"}}, {{"pidFile", pidFile.string()}}, {{"hang", true}}});
    hang.whenArgs = {"archive"};
    installXcodebuild({hang});
    // One second of silence counts as a stall here. The value comes back as "1.0 seconds" in the
    // messages, and with three attempts the test takes at least three seconds.
    const auto result = release({"--scheme", "Demo"}, {{"TARVO_ARCHIVE_STALL_TIMEOUT", "1"}});
    EXPECT_EQ(result.exitCode, 1);
    const auto record = lastJSONLine(result.out);
    EXPECT_EQ(record["code"], "release_failed");
    EXPECT_EQ(
        record["message"],
        "Release failed: Archive failed: xcodebuild produced no output for 1.0 seconds and was killed before "
        "the archive completed (attempt 3 of 3). Raise TARVO_ARCHIVE_STALL_TIMEOUT if the build legitimately "
        "goes quiet for long stretches.");
    EXPECT_THAT(result.err,
                HasSubstr("tarvo: xcodebuild produced no output for 1.0 seconds and was killed before "
                          "the archive completed (attempt 1 of 3)."));
    EXPECT_THAT(result.err, HasSubstr("Failed to create archive"));
    // Each stalled attempt is killed and started anew until the third, which alone becomes the
    // final error; the earlier ones are reported as progress.
    EXPECT_EQ(archiveRuns().size(), 3u);
    // The whole process group has to be gone, so that nothing started by the archive keeps running
    // after the release has ended.
    EXPECT_TRUE(groupEnded(pidFile));
}

TEST_F(ReleaseArchive, TheExportSignsWithTheKeyTheArchiveWasProvisionedWith) {
    installDiskImageMachine(tools, dir, "");
    StandInAnswer exported{.whenArgs = {"-exportArchive"}};
    exported.extra["action"] = "export-app";
    // The first archive fails and the second succeeds with the API key. The export is a separate
    // xcodebuild run that would know nothing of that key unless it is passed again.
    installXcodebuild({needsProfile(), builtArchive(), exported});
    const auto result =
        release({"--scheme", "Demo", "--output", "dist", "--sparkle-private-key", rfc8032Seed},
                {{"ASC_API_KEY_ID", "KEY123"},
                 {"ASC_API_ISSUER", "issuer-1"},
                 {"ASC_API_KEY", base64Encode("p8 key")}});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const auto calls = tools.calls("xcodebuild");
    // Asserted before indexing: call 0 asks for the build settings, 1 and 2 are the archives, and
    // 3 is the export.
    ASSERT_EQ(calls.size(), 4u) << "the build settings, two archives and the export";
    EXPECT_THAT(calls[3].argv,
                IsSupersetOf({"-exportArchive", "-allowProvisioningUpdates", "-authenticationKeyID", "KEY123",
                              "-authenticationKeyIssuerID", "issuer-1"}));
}

TEST_F(ReleaseArchive, AtATerminalTheRetryUsesTheProjectsOwnSigningAndHidesXcodebuild) {
    installXcodebuild({needsProfile(), builtArchive()});
    // CI is removed from the child's environment because a run in CI counts as unattended, and
    // then the retry with the project's own signing would not be offered.
    PseudoTerminalChild terminal(
        {(buildDir() / "bin" / "tarvo").string(), "release", project.string(), "--scheme", "Demo",
         "--skip-notarization", "--output", "dist"},
        {.setEnvironment = {{"TERM", "dumb"}}, .unsetEnvironment = {"CI"}, .workingDirectory = dir.path()});
    terminal.wait(std::chrono::seconds(60));
    EXPECT_THAT(
        terminal.screen(),
        HasSubstr("Entitlements require a provisioning profile; retrying with the project's signing"));
    EXPECT_THAT(terminal.screen(), HasSubstr("App metadata extracted"));
    // At a terminal the build output is kept off the screen, unlike in the JSON runs above, where
    // it is passed on to standard error.
    EXPECT_THAT(terminal.screen(), Not(HasSubstr("compiling")));
    const auto runs = archiveRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_THAT(runs[1].argv, Contains("-allowProvisioningUpdates"));
    // The project's own signing means automatic updates are allowed but neither a manual style nor
    // an API key is forced on it.
    EXPECT_THAT(runs[1].argv, Not(Contains("CODE_SIGN_STYLE=Manual")));
    EXPECT_THAT(runs[1].argv, Not(Contains("-authenticationKeyID")));
}

TEST_F(ReleaseArchive, AProjectThatWouldNotBuildADiskImageIsRefusedBeforeTheArchive) {
    const std::string refusal =
        "Release failed: Xcode archives require DMG format to be enabled. Archives need to be exported and "
        "codesigned, which is only supported with DMG packaging. Please enable DMG in your release settings.";
    struct Case {
        const char* name;
        std::optional<ReleaseSettings> stored;
        std::vector<std::string> options;
        // One query is needed to learn the identifier under which settings are stored. It falls
        // away when --bundle-id names it, and with --no-dmg, where the refusal does not depend on
        // stored settings.
        std::size_t queries; // build-settings queries before the refusal
        std::string message;
    };
    // Passing --keychain-profile or --codesign-identity already counts as asking for a disk image,
    // so those two cases get past the general refusal and fail on the identity instead: one lacks
    // it, the other names one that the keychain does not list.
    const std::vector<Case> cases = {
        {"no settings", std::nullopt, {}, 1, refusal},
        {"no settings, identifier given", std::nullopt, {"--bundle-id", "com.example.demo"}, 0, refusal},
        {"disk image turned off",
         ReleaseSettings{.codesignIdentity = {identityHash, identityName, "TEAM123456"},
                         .keychainProfile = "",
                         .dmgEnabled = false},
         {},
         1,
         refusal},
        {"--no-dmg", std::nullopt, {"--no-dmg"}, 0, refusal},
        {"a profile but no identity",
         std::nullopt,
         {"--keychain-profile", "notary"},
         1,
         "--codesign-identity is required for DMG releases"},
        {"an unknown identity and no notarization",
         std::nullopt,
         {"--codesign-identity", "Nope"},
         1,
         "Release failed: Codesigning identity not found: Nope"},
    };
    // The keychain lists exactly one identity, so "Nope" cannot match.
    tools.install("security", {{.whenArgs = {"find-identity"},
                                .out = "  1) " + identityHash + " \"" + identityName +
                                       "\"\n     1 valid identities found\n"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites what SetUp or the previous case stored; nullopt stands for an app without
        // settings.
        CommandEnvironment::defaultSettings()->setReleaseSettings(c.stored, "com.example.demo");
        // An archive answer is provided although none may be asked for, so that an archive started
        // too early shows up in the count below.
        installXcodebuild({builtArchive()});
        const auto before = tools.calls("xcodebuild").size();
        std::vector<std::string> options = {"--scheme", "Demo"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const auto result = release(options, {{"SPARKLE_PRIVATE_KEY", rfc8032Seed}});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(lastJSONLine(result.out)["message"], c.message);
        EXPECT_EQ(tools.calls("xcodebuild").size() - before, c.queries) << "archived before the refusal";
        EXPECT_THAT(result.err, Not(HasSubstr("Archiving")));
    }
}
