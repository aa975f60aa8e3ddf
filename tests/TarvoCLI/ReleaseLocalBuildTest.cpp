#include "Models/ReleaseSettings.hpp"
#include "Platform/Base64.hpp"
#include "ReleaseFixtures.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCore/AppFixtures.hpp"
#include "support/PseudoTerminal.hpp"
#include "support/StandIns.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/stat.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace fs = std::filesystem;

namespace {

class ReleaseLocalBuild : public testing::Test {
protected:
    /// The stand-ins of a machine on which the app already counts as notarized.
    void notarizedApp() { tools.install("xcrun", {{.whenArgs = {"stapler", "validate"}}}); }

    void diskImageMachine(const std::string& keychainProfile) {
        installDiskImageMachine(tools, dir, keychainProfile);
    }

    TempDir dir;
    StandIns tools;
    fs::path app = makeReleaseApp(dir, "Demo.app");
};

} // namespace

TEST_F(ReleaseLocalBuild, ZipIntoOutputFolderWithTheGivenKeyInTextAndJSON) {
    notarizedApp();
    auto text =
        runRelease({"Demo.app", "--output", "dist", "--sparkle-private-key", rfc8032Seed}, dir.path());
    ASSERT_EQ(text.exitCode, 0) << text.out << text.err;
    const fs::path package = dir / "dist/Demo-1.2.zip";
    ASSERT_TRUE(fs::is_regular_file(package));
    EXPECT_THAT(text.out, HasSubstr("Release Settings"));
    EXPECT_THAT(text.out, HasSubstr("Package Format  ZIP"));
    EXPECT_THAT(text.out, HasSubstr("Artifact built successfully."));
    EXPECT_THAT(text.out,
                HasSubstr("Build Summary\nBundle ID: com.example.demo\nVersion: 1.2 (7)\nFormat: ZIP\n"));
    EXPECT_THAT(text.out, HasSubstr("Path: " + package.string() + "\n"));
    EXPECT_THAT(text.out, Not(HasSubstr("will not be notarized")));
    // The app is zipped as it is; the signature is over the package's bytes.
    EXPECT_EQ(runChild({"unzip", "-Z1", package.string()}).out.find("Demo.app/Contents/Info.plist") !=
                  std::string::npos,
              true);

    auto json = runRelease({"Demo.app", "-o", "dist", "--format", "json"}, dir.path(),
                           {{"SPARKLE_PRIVATE_KEY", rfc8032Seed}});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    ASSERT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << json.out;
    const auto record = nlohmann::json::parse(json.out);
    EXPECT_EQ(record["fileSize"], static_cast<std::int64_t>(fs::file_size(package)));
    EXPECT_EQ(record["path"], package.string());
    EXPECT_EQ(record["format"], "zip");
    EXPECT_EQ(record["version"], 7);
    EXPECT_TRUE(opensslVerifies(dir, package, record["signature"]));
    EXPECT_THAT(json.err, HasSubstr("App metadata extracted"));
}

TEST_F(ReleaseLocalBuild, DiskImageFromStoredSettingsIsNotarizedWithTheirProfileOrTheAPIKey) {
    diskImageMachine("notary-profile");
    auto result =
        runRelease({"Demo.app", "--output", "dist", "--sparkle-private-key", rfc8032Seed, "--format", "json"},
                   dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const auto record = nlohmann::json::parse(result.out);
    EXPECT_EQ(record["format"], "dmg");
    EXPECT_TRUE(fs::is_regular_file(dir / "dist/Demo-1.2.dmg"));
    EXPECT_TRUE(opensslVerifies(dir, dir / "dist/Demo-1.2.dmg", record["signature"]));
    auto submits = tools.calls("xcrun");
    ASSERT_FALSE(submits.empty());
    EXPECT_THAT(submits[0].argv, Contains("--keychain-profile"));
    EXPECT_THAT(submits[0].argv, Contains("notary-profile"));

    // An App Store Connect key wins over the stored profile.
    tools.install("xcrun", {{.whenArgs = {"notarytool", "submit"}, .out = acceptedReport},
                            {.whenArgs = {"stapler", "staple"}}});
    auto withKey = runRelease({"Demo.app", "--output", "dist", "--format", "json"}, dir.path(),
                              {{"SPARKLE_PRIVATE_KEY", rfc8032Seed},
                               {"ASC_API_KEY_ID", "KEY123"},
                               {"ASC_API_ISSUER", "issuer-1"},
                               {"ASC_API_KEY", base64Encode(std::string("-----BEGIN PRIVATE KEY-----"))}});
    ASSERT_EQ(withKey.exitCode, 0) << withKey.out << withKey.err;
    const auto calls = tools.calls("xcrun");
    const auto& submit = calls.at(calls.size() - 2);
    EXPECT_THAT(submit.argv, Contains("KEY123"));
    EXPECT_THAT(submit.argv, Contains("issuer-1"));
    EXPECT_THAT(submit.argv, Not(Contains("--keychain-profile")));
}

TEST_F(ReleaseLocalBuild, UnnotarizedPackageIsRefusedInJSONAndNeedsTheFlag) {
    diskImageMachine("");
    auto refused = runRelease(
        {"Demo.app", "-o", "dist", "--sparkle-private-key", rfc8032Seed, "--format", "json"}, dir.path());
    EXPECT_EQ(refused.exitCode, 1);
    const auto error = nlohmann::json::parse(refused.out);
    EXPECT_EQ(error["code"], "notarization_not_configured");
    EXPECT_EQ(error["message"],
              "Notarization is not configured. Pass --skip-notarization to release without it, or "
              "configure with `tarvo config set release keychain-profile <name> -b "
              "com.example.demo`.");
    EXPECT_FALSE(fs::exists(dir / "dist"));

    auto skipped = runRelease({"Demo.app", "-o", "dist", "--sparkle-private-key", rfc8032Seed, "--format",
                               "json", "--skip-notarization"},
                              dir.path());
    EXPECT_EQ(skipped.exitCode, 0) << skipped.err;
    for (const auto& call : tools.calls("xcrun"))
        EXPECT_THAT(call.argv, Not(Contains("submit")));
}

TEST_F(ReleaseLocalBuild, AnsweringNoAtTheNotarizationQuestionEndsTheRunWithStatus0) {
    tools.install("xcrun", {{.exitCode = 1}});
    tools.install("spctl", {{.exitCode = 3}});
    PseudoTerminalChild terminal({(buildDir() / "bin" / "tarvo").string(), "release", "Demo.app", "--output",
                                  "dist", "--sparkle-private-key", rfc8032Seed},
                                 {.setEnvironment = {{"TERM", "dumb"}}, .workingDirectory = dir.path()});
    ASSERT_TRUE(terminal.waitFor("Release without notarization?", std::chrono::seconds(30)))
        << terminal.screen();
    EXPECT_THAT(terminal.screen(), HasSubstr("This release will not be notarized."));
    terminal.type("n\n");
    EXPECT_EQ(terminal.wait(std::chrono::seconds(60)), 0) << terminal.screen();
    EXPECT_FALSE(fs::exists(dir / "dist"));
    EXPECT_THAT(terminal.screen(), Not(HasSubstr("Artifact built")));

    // Without a terminal nobody can answer: the question fails the run instead.
    auto piped =
        runRelease({"Demo.app", "--output", "dist", "--sparkle-private-key", rfc8032Seed}, dir.path());
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_THAT(piped.out, HasSubstr("Confirmation required: Release without notarization?"));
}

TEST_F(ReleaseLocalBuild, AnUnknownIdentityIsToldBeforeAnyMissingNotarization) {
    tools.install("security", {{.whenArgs = {"find-identity"},
                                .out = "  1) " + identityHash + " \"" + identityName +
                                       "\"\n     1 valid identities found\n"}});
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "with --skip-notarization" : "no notarization set up");
        std::vector<std::string> arguments = {"Demo.app", "--codesign-identity",   "Nope",     "--output",
                                              "dist",     "--sparkle-private-key", rfc8032Seed};
        if (skip)
            arguments.push_back("--skip-notarization");
        const auto result = runRelease(arguments, dir.path(), {{"CI", "true"}});
        EXPECT_EQ(result.exitCode, 1);
        const std::string said = result.out + result.err;
        EXPECT_THAT(said, HasSubstr("Codesigning identity not found: Nope"));
        // Neither the notarization's refusal nor the help that comes with it.
        EXPECT_THAT(said, Not(HasSubstr("No notarization configured")));
        EXPECT_THAT(said, Not(HasSubstr("--keychain-profile")));
        EXPECT_FALSE(fs::exists(dir / "dist"));
    }
}

TEST_F(ReleaseLocalBuild, KeyTextMustBeStrictBase64OfAKey) {
    notarizedApp();
    const std::map<std::string, std::string> ci = {{"CI", "true"}};
    auto wrapped = runRelease(
        {"Demo.app", "-o", "dist", "--format", "json"}, dir.path(),
        {{"CI", "true"}, {"SPARKLE_PRIVATE_KEY", rfc8032Seed.substr(0, 20) + "\n" + rfc8032Seed.substr(20)}});
    EXPECT_EQ(wrapped.exitCode, 1);
    const auto error = nlohmann::json::parse(wrapped.out);
    EXPECT_EQ(error["code"], "invalid_argument");
    EXPECT_EQ(error["message"],
              "SPARKLE_PRIVATE_KEY is not valid base64. Get the correct value with `tarvo export "
              "sparkle-key -b com.example.demo`.");

    auto shortKey = runRelease({"Demo.app", "-o", "dist", "--format", "json", "--sparkle-private-key",
                                base64Encode(std::string(31, 'k'))},
                               dir.path(), ci);
    EXPECT_EQ(shortKey.exitCode, 1);
    const auto refused = nlohmann::json::parse(shortKey.out);
    EXPECT_EQ(refused["code"], "release_failed");
    EXPECT_EQ(refused["message"],
              "Release failed: An update key is 32 bytes, or 96 in the older form; this one is 31.");
}

TEST_F(ReleaseLocalBuild, AnAppHoldingNamesThatAMacMergesIsRefusedBeforeAnythingIsMadeOfIt) {
    // A Mac keeps one of each pair, whichever comes last: the package would not be the app read.
    const std::string plist = test::readFile(app / "Contents/Info.plist");
    const std::string otherBuild = plist.substr(0, plist.find("<string>7</string>")) + "<string>99</string>" +
                                   plist.substr(plist.find("<string>7</string>") + 18);
    struct Case {
        const char* name;
        std::string first, second; // the two names, relative to the app, in byte order
        std::function<void()> machine;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"letter case, as a ZIP", "Contents/Info.plist", "Contents/info.plist", [] {}, {"--format", "json"}},
        {"letter case of a folder, as a disk image",
         "Contents/MacOS",
         "Contents/macos",
         [&] { diskImageMachine("notary-profile"); },
         {"--format", "json"}},
        {"composed and decomposed, as a ZIP",
         "Contents/Resources/Cafe\u0301",
         "Contents/Resources/Caf\u00e9",
         [] {},
         {"--format", "json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(app);
        makeReleaseApp(dir, "Demo.app");
        c.machine();
        const bool plistPair = c.first == "Contents/Info.plist";
        dir.write("Demo.app/" + c.second + (plistPair ? "" : "/x"), plistPair ? otherBuild : "x");
        if (!plistPair)
            dir.write("Demo.app/" + c.first + "/y", "y");
        std::vector<std::string> arguments = {"Demo.app", "-o", "dist", "--sparkle-private-key", rfc8032Seed};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = runRelease(arguments, dir.path());
        EXPECT_NE(result.exitCode, 0) << result.out;
        EXPECT_THAT(result.err, HasSubstr("The app " + app.string() + " is refused: \"" + c.first +
                                          "\" and \"" + c.second + "\" would be one name on a Mac"));
        EXPECT_THAT(result.out + result.err, Not(HasSubstr("(99)")));
        EXPECT_FALSE(fs::exists(dir / "dist") && !fs::is_empty(dir / "dist"));
        EXPECT_TRUE(tools.calls("codesign").empty() && tools.calls("hdiutil").empty());
    }
}

TEST_F(ReleaseLocalBuild, ArtifactNamesStayInsideTheOutputFolder) {
    notarizedApp();
    makeReleaseApp(dir, "Slash.app", "Demo/../../Evil", "1/2");
    auto result = runRelease(
        {"Slash.app", "-o", "dist", "--format", "json", "--sparkle-private-key", rfc8032Seed}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const fs::path expected = dir / "dist" / "Demo-..-..-Evil-1-2.zip";
    EXPECT_EQ(nlohmann::json::parse(result.out)["path"], expected.string());
    EXPECT_TRUE(fs::is_regular_file(expected));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "dist"), fs::directory_iterator()), 1);

    // Control characters go as "/" does: the printed path is the file's own.
    makeReleaseApp(dir, "Lines.app", "Demo\nNext\t\r\xc2\x85X", "1.2");
    auto text = runRelease({"Lines.app", "-o", "out", "--sparkle-private-key", rfc8032Seed}, dir.path());
    ASSERT_EQ(text.exitCode, 0) << text.out << text.err;
    const fs::path plain = dir / "out" / "Demo-Next---X-1.2.zip";
    EXPECT_TRUE(fs::is_regular_file(plain));
    EXPECT_THAT(text.out, HasSubstr("Path: " + plain.string() + "\n"));
}

TEST_F(ReleaseLocalBuild, TheUsersOwnPackageAtTheDestinationIsLeftAsItIs) {
    notarizedApp();
    fs::create_directories(dir / "dist");
    ASSERT_EQ(
        runChild(
            {"python3", "-c",
             "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
             "z.write('Demo.app/Contents/Info.plist')\nz.write('Demo.app/Contents/MacOS/Demo')\nz.close()",
             (dir / "dist/Demo-1.2.zip").string()},
            {.workingDirectory = dir.path()})
            .exitCode,
        0);
    const auto before = readFile(dir / "dist/Demo-1.2.zip");
    auto result = runRelease(
        {"dist/Demo-1.2.zip", "-o", "dist", "--format", "json", "--sparkle-private-key", rfc8032Seed},
        dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(readFile(dir / "dist/Demo-1.2.zip"), before);
    EXPECT_EQ(nlohmann::json::parse(result.out)["fileSize"], static_cast<std::int64_t>(before.size()));
}

TEST_F(ReleaseLocalBuild, ALaterBuildReplacesTheFileButNeverAFolderInTheWay) {
    notarizedApp();
    const std::vector<std::string> arguments = {
        "Demo.app", "-o", "dist", "--format", "json", "--sparkle-private-key", rfc8032Seed};
    dir.write("dist/Demo-1.2.zip", "an older build");
    ASSERT_EQ(runRelease(arguments, dir.path()).exitCode, 0);
    EXPECT_NE(readFile(dir / "dist/Demo-1.2.zip"), "an older build");

    fs::remove(dir / "dist/Demo-1.2.zip");
    dir.write("dist/Demo-1.2.zip/keep", "kept");
    const auto refused = runRelease(arguments, dir.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(nlohmann::json::parse(refused.out)["code"], "release_failed");
    EXPECT_EQ(readFile(dir / "dist/Demo-1.2.zip/keep"), "kept");
}

TEST_F(ReleaseLocalBuild, ADiskImageGivenAsTheBuildIsWrittenAsADiskImageAndTheTableSaysItIsNotarized) {
    makeReleaseApp(dir, "Volume/Demo.app");
    dir.write("Demo.dmg", "disk image bytes");
    installAttachingHdiutil(tools, dir / "Volume");
    tools.install("xcrun", {{.whenArgs = {"notarytool", "submit"}, .out = acceptedReport},
                            {.whenArgs = {"stapler", "staple"}}});
    // No stored settings: only the App Store Connect key says the image is to be notarized.
    auto result = runRelease({"Demo.dmg", "--output", "out"}, dir.path(),
                             {{"SPARKLE_PRIVATE_KEY", rfc8032Seed},
                              {"CI", "true"},
                              {"ASC_API_KEY_ID", "KEY123"},
                              {"ASC_API_ISSUER", "issuer-1"},
                              {"ASC_API_KEY", base64Encode(std::string("-----BEGIN PRIVATE KEY-----"))}});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Package Format  DMG\nCodesigning     Skipped\n"
                                      "Notarization    ASC API key (KEY123)\n"));
    EXPECT_THAT(result.out, HasSubstr("Format: DMG\n"));
    const auto submits = tools.calls("xcrun");
    ASSERT_FALSE(submits.empty());
    EXPECT_THAT(submits[0].argv, Contains("submit"));
    EXPECT_FALSE(fs::exists(dir / "out/Demo-1.2.zip"));
    ASSERT_TRUE(fs::is_regular_file(dir / "out/Demo-1.2.dmg"));
    EXPECT_EQ(readFile(dir / "out/Demo-1.2.dmg"), "disk image bytes");
}

namespace {

/// A ZIP of Demo.app (with a code signature file) holding `zeros` bytes of zeros in one more
/// file, deflated: the archive is a thousandth of that.
fs::path zipWithZeros(const TempDir& dir, std::uint64_t zeros) {
    makeReleaseApp(dir, "Demo.app", "Demo", "1.2", {{"CFBundleExecutable", "Demo"}});
    dir.write("Demo.app/Contents/_CodeSignature/CodeResources", "seal");
    const fs::path archive = dir / "Demo.zip";
    const auto made =
        runChild({"python3", "-c",
                  "import sys, zipfile\n"
                  "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1)\n"
                  "for name in ['Info.plist', 'MacOS/Demo', '_CodeSignature/CodeResources']:\n"
                  "    z.write('Demo.app/Contents/' + name)\n"
                  "left = int(sys.argv[2])\n"
                  "with z.open('Demo.app/Contents/Resources/zeros', 'w', force_zip64=True) as f:\n"
                  "    chunk = bytes(1 << 24)\n"
                  "    while left > 0:\n"
                  "        f.write(chunk[:min(left, len(chunk))])\n"
                  "        left -= len(chunk)\n"
                  "z.close()\n",
                  archive.string(), std::to_string(zeros)},
                 {.workingDirectory = dir.path()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return archive;
}

std::uintmax_t bytesUnder(const fs::path& folder) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            total += entry.file_size();
    return total;
}

} // namespace

TEST_F(ReleaseLocalBuild, AZipGivenAsTheBuildIsCheckedForItsTicketWithoutUnpackingItWhole) {
    zipWithZeros(dir, std::uint64_t(64) << 20);
    const fs::path temporary = dir / "tmp";
    fs::create_directories(temporary);
    StandInAnswer validate{.whenArgs = {"stapler", "validate"}};
    validate.extra = {{"action", "list-tree"}, {"listTo", (dir / "seen.txt").string()}};
    tools.install("xcrun", {validate}, "acting-stand-in");
    const std::map<std::string, std::string> environment = {{"SPARKLE_PRIVATE_KEY", rfc8032Seed},
                                                            {"TMPDIR", temporary.string()}};

    auto checked = runRelease({"Demo.zip", "-o", "out", "--format", "json"}, dir.path(), environment);
    ASSERT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    EXPECT_EQ(readFile(dir / "seen.txt"),
              "Contents/Info.plist\nContents/MacOS/Demo\nContents/_CodeSignature/CodeResources\n");

    // Skipping notarization needs no check at all.
    fs::remove(dir / "seen.txt");
    auto skipped = runRelease({"Demo.zip", "-o", "out", "--format", "json", "--skip-notarization"},
                              dir.path(), environment);
    ASSERT_EQ(skipped.exitCode, 0) << skipped.out << skipped.err;
    EXPECT_FALSE(fs::exists(dir / "seen.txt"));
    EXPECT_EQ(tools.calls("xcrun").size(), 1u);
    EXPECT_EQ(bytesUnder(temporary), 0u);
}

TEST_F(ReleaseLocalBuild, AZipGivenAsTheBuildGoesOutAsItIsAndAFailedReleaseLeavesNoOutputFolder) {
    const fs::path archive = zipWithZeros(dir, 1 << 20);
    // A legacy key whose public half is not its own: refused while the copy is being written.
    const std::string foreignKey =
        "BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcH"
        "BwkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJ";
    auto refused = runRelease({"Demo.zip", "-o", "out/a/b", "--skip-notarization", "--format", "json"},
                              dir.path(), {{"SPARKLE_PRIVATE_KEY", foreignKey}});
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_THAT(refused.out, HasSubstr("does not belong to its public key"));
    EXPECT_FALSE(fs::exists(dir / "out"));

    auto released = runRelease({"Demo.zip", "-o", "out/a/b", "--skip-notarization", "--format", "json"},
                               dir.path(), {{"SPARKLE_PRIVATE_KEY", rfc8032Seed}});
    ASSERT_EQ(released.exitCode, 0) << released.out << released.err;
    const fs::path package = dir / "out/a/b/Demo-1.2.zip";
    EXPECT_EQ(readFile(package), readFile(archive));
    EXPECT_TRUE(opensslVerifies(dir, package, nlohmann::json::parse(released.out)["signature"]));
    // Only the package is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out/a/b"), fs::directory_iterator()), 1);
}

TEST_F(ReleaseLocalBuild, AZipBombIsRefusedBeforeAnythingIsUnpacked) {
    const fs::path bomb = zipWithZeros(dir, (std::uint64_t(1) << 30) + (std::uint64_t(64) << 20));
    ASSERT_LT(fs::file_size(bomb), std::uintmax_t(10) << 20);
    const fs::path temporary = dir / "tmp";
    fs::create_directories(temporary);
    auto result =
        runRelease({"Demo.zip", "--skip-notarization", "--output", "out", "--format", "json"}, dir.path(),
                   {{"SPARKLE_PRIVATE_KEY", rfc8032Seed}, {"TMPDIR", temporary.string()}});
    EXPECT_EQ(result.exitCode, 1);
    const std::string message = nlohmann::json::parse(result.out)["message"];
    EXPECT_THAT(message, HasSubstr("The ZIP archive " + bomb.string() + " is refused: its "));
    EXPECT_THAT(message,
                HasSubstr(" bytes of contents, more than 64 MiB plus 20 times its size (a ZIP bomb)."));
    EXPECT_EQ(bytesUnder(temporary), 0u);
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(ReleaseLocalBuild, ANotarizedAppIsToldSoAndAZipIsJudgedOnWhatItsCheckLooksAt) {
    // An app bundle is cheap to look at: already notarized, it gets no warning, flag or not.
    notarizedApp();
    auto app = runRelease(
        {"Demo.app", "--output", "dist", "--sparkle-private-key", rfc8032Seed, "--skip-notarization"},
        dir.path());
    ASSERT_EQ(app.exitCode, 0) << app.out << app.err;
    EXPECT_THAT(app.out, Not(HasSubstr("will not be notarized")));

    // A ZIP without a stapled ticket goes to Gatekeeper, which judges the whole sealed bundle: it
    // is given all of it, not the few files that the ticket's check needs.
    zipWithZeros(dir, 1024);
    fs::remove_all(dir / "dist");
    tools.install("xcrun", {{.whenArgs = {"stapler", "validate"}, .exitCode = 65}});
    StandInAnswer gatekeeper{.whenArgs = {"--assess"}};
    gatekeeper.extra = {{"action", "list-tree"}, {"listTo", (dir / "seen.txt").string()}};
    tools.install("spctl", {gatekeeper}, "acting-stand-in");
    auto zip = runRelease({"Demo.zip", "-o", "dist", "--format", "json"}, dir.path(),
                          {{"SPARKLE_PRIVATE_KEY", rfc8032Seed}});
    ASSERT_EQ(zip.exitCode, 0) << zip.out << zip.err;
    EXPECT_EQ(readFile(dir / "seen.txt"),
              "Contents/Info.plist\nContents/MacOS/Demo\nContents/Resources/zeros\n"
              "Contents/_CodeSignature/CodeResources\n");
}

namespace {

/// The blocks that the files and folders under `folder` take on disk now; what vanishes while it
/// is counted is left out.
std::uintmax_t diskUnder(const fs::path& folder) {
    std::uintmax_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0)
            total += static_cast<std::uintmax_t>(info.st_blocks) * 512;
    }
    return total;
}

/// The most that `folder` held on disk while `run` ran, looked at every few milliseconds.
std::uintmax_t peakDiskDuring(const fs::path& folder, const std::function<void()>& run) {
    std::atomic<bool> done{false};
    std::uintmax_t peak = 0;
    std::thread watcher([&] {
        while (!done) {
            peak = std::max(peak, diskUnder(folder));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    run();
    done = true;
    watcher.join();
    return std::max(peak, diskUnder(folder));
}

/// A ZIP of Demo.app whose entry `hostile` (inside the bundle) holds `zeros` zero bytes, deflated,
/// beside `noise` bytes that do not compress: enough of them and the archive as a whole passes
/// the ratio rule that its one entry fails.
fs::path zipWithHostileEntry(const TempDir& dir, const std::string& hostile, std::uint64_t zeros,
                             std::uint64_t noise) {
    makeReleaseApp(dir, "Demo.app", "Demo", "1.2", {{"CFBundleExecutable", "Demo"}});
    dir.write("Demo.app/Contents/_CodeSignature/CodeResources", "seal");
    const fs::path archive = dir / "Demo.zip";
    fs::remove(archive);
    const auto made =
        runChild({"python3", "-c",
                  "import os, sys, zipfile\n"
                  "hostile, zeros, noise = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])\n"
                  "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                  "for name in ['Info.plist', 'MacOS/Demo', '_CodeSignature/CodeResources']:\n"
                  "    if name != hostile:\n"
                  "        z.write('Demo.app/Contents/' + name)\n"
                  "z.writestr(zipfile.ZipInfo('Demo.app/Contents/Resources/noise'), os.urandom(noise),\n"
                  "           zipfile.ZIP_STORED)\n"
                  "with z.open('Demo.app/Contents/' + hostile, 'w', force_zip64=True) as f:\n"
                  "    chunk = bytes(1 << 24)\n"
                  "    while zeros > 0:\n"
                  "        f.write(chunk[:min(zeros, len(chunk))])\n"
                  "        zeros -= len(chunk)\n"
                  "z.close()\n",
                  archive.string(), hostile, std::to_string(zeros), std::to_string(noise)},
                 {.workingDirectory = dir.path()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return archive;
}

} // namespace

TEST_F(ReleaseLocalBuild, HostileBuildsCostTheTemporaryFolderNextToNothing) {
    // Each case's build would have the release write over a GiB into TMPDIR to look at it.
    const std::uint64_t overAGiB = (std::uint64_t(1) << 30) + (std::uint64_t(64) << 20);
    const std::uint64_t noise = std::uint64_t(12) << 20;
    struct Case {
        const char* name;
        std::function<std::vector<std::string>()> build; // makes the build, returns the arguments
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"a ZIP whose main executable is a bomb",
         [&] {
             zipWithHostileEntry(dir, "MacOS/Demo", overAGiB, noise);
             return std::vector<std::string>{"Demo.zip", "-o", "out", "--format", "json"};
         },
         1},
        {"a 1 MB ZIP whose main executable declares just under a GiB",
         [&] {
             zipWithHostileEntry(dir, "MacOS/Demo", (std::uint64_t(1) << 30) - (std::uint64_t(64) << 10), 0);
             return std::vector<std::string>{"Demo.zip", "-o", "out", "--format", "json"};
         },
         1},
        // Each entry passes a floor of its own; together they would fill TMPDIR with a GiB.
        {"a 1 MB ZIP of 16 entries just under 64 MiB each",
         [&] {
             zipWithHostileEntry(dir, "MacOS/Demo", 0, 0);
             const auto added = runChild(
                 {"python3", "-c",
                  "import sys, zipfile\n"
                  "z = zipfile.ZipFile(sys.argv[1], 'a', zipfile.ZIP_DEFLATED)\n"
                  "for index in range(16):\n"
                  "    z.writestr('Demo.app/Contents/Resources/part%d' % index, bytes((64 << 20) - 4096))\n",
                  (dir / "Demo.zip").string()});
             EXPECT_EQ(added.exitCode, 0) << added.err;
             return std::vector<std::string>{"Demo.zip", "-o", "out", "--format", "json"};
         },
         1},
        {"a ZIP whose code signature is a bomb",
         [&] {
             zipWithHostileEntry(dir, "_CodeSignature/CodeResources", overAGiB, noise);
             return std::vector<std::string>{"Demo.zip", "-o", "out", "--format", "json"};
         },
         1},
        {"a ZIP without a ticket whose resource is a bomb",
         [&] {
             zipWithHostileEntry(dir, "Resources/zeros", overAGiB, noise);
             return std::vector<std::string>{"Demo.zip", "-o", "out", "--format", "json"};
         },
         1},
        {"a disk image whose app has a 2 GiB icon",
         [&] {
             makeReleaseApp(dir, "Volume/Demo.app", "Demo", "1.2", {{"CFBundleIconFile", "AppIcon"}});
             const fs::path icon = dir / "Volume/Demo.app/Contents/Resources/AppIcon.icns";
             fs::create_directories(icon.parent_path());
             std::ofstream(icon).put('i');
             fs::resize_file(icon, std::uintmax_t(2) << 30); // sparse: the fixture itself takes no room
             dir.write("Demo.dmg", "disk image bytes");
             installAttachingHdiutil(tools, dir / "Volume");
             return std::vector<std::string>{"Demo.dmg", "-o",   "out",
                                             "--format", "json", "--skip-notarization"};
         },
         0},
    };
    tools.install("xcrun", {{.whenArgs = {"stapler", "validate"}, .exitCode = 65}});
    tools.install("spctl", {{.exitCode = 3}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path temporary = dir / "tmp";
        fs::remove_all(temporary);
        fs::create_directories(temporary);
        const auto arguments = c.build();
        ChildResult result;
        const auto peak = peakDiskDuring(temporary, [&] {
            result = runRelease(arguments, dir.path(),
                                {{"SPARKLE_PRIVATE_KEY", rfc8032Seed}, {"TMPDIR", temporary.string()}});
        });
        RecordProperty(c.name, std::to_string(peak));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_LT(peak, std::uintmax_t(1) << 20);
        fs::remove_all(dir / "out");
    }
}

namespace {

/// The key folders ("asc-<UUID>") anywhere under `folder`.
std::vector<fs::path> keyFoldersUnder(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_directory() && entry.path().filename().string().starts_with("asc-"))
            found.push_back(entry.path());
    return found;
}

bool waitForFile(const fs::path& file, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(file);
}

} // namespace

TEST_F(ReleaseLocalBuild, AKeyThatACrashLeftBehindIsRemovedByTheNextRun) {
    makeReleaseApp(dir, "Volume/Demo.app");
    dir.write("Demo.dmg", "disk image bytes");
    installAttachingHdiutil(tools, dir / "Volume");
    const fs::path notarytool = dir / "notarytool.pid";
    StandInAnswer submit{.whenArgs = {"notarytool", "submit"}};
    submit.extra = {{"action", "steps"},
                    {"steps", nlohmann::json::array({{{"pidFile", notarytool.string()}}, {{"hang", true}}})}};
    tools.install("xcrun", {submit}, "acting-stand-in");
    const fs::path temporary = dir / "tmp";
    fs::create_directories(temporary);
    const std::map<std::string, std::string> environment = {
        {"SPARKLE_PRIVATE_KEY", rfc8032Seed},
        {"CI", "true"},
        {"TMPDIR", temporary.string()},
        {"ASC_API_KEY_ID", "KEY123"},
        {"ASC_API_ISSUER", "issuer-1"},
        {"ASC_API_KEY", base64Encode(std::string("-----BEGIN PRIVATE KEY-----"))}};
    const std::string tarvo = (buildDir() / "bin" / "tarvo").string();

    BackgroundChild crashing({tarvo, "release", "Demo.dmg", "--output", "out"},
                             {.setEnvironment = environment, .workingDirectory = dir.path()});
    ASSERT_TRUE(waitForFile(notarytool, std::chrono::seconds(60))) << "notarytool was never started";
    const pid_t standIn = std::stoi(readFile(notarytool));
    // While the key is on disk the process writes no core file, and is undumpable: its /proc
    // entries then belong to root, which only a user other than root can see.
    const std::string proc = "/proc/" + std::to_string(crashing.pid());
    EXPECT_THAT(readFile(proc + "/limits"), testing::ContainsRegex("Max core file size +0 +0 "));
    struct stat info {};
    ASSERT_EQ(::stat((proc + "/status").c_str(), &info), 0);
    if (::geteuid() != 0) {
        EXPECT_EQ(info.st_uid, 0u);
    }
    ASSERT_EQ(keyFoldersUnder(temporary).size(), 1u);

    // A run beside it leaves a running process's key alone.
    EXPECT_EQ(runChild({tarvo, "--help"}, {.setEnvironment = environment}).exitCode, 0);
    ASSERT_EQ(keyFoldersUnder(temporary).size(), 1u);

    ::kill(crashing.pid(), SIGABRT);
    const auto crashed = crashing.wait(std::chrono::seconds(60));
    ::kill(standIn, SIGKILL);
    ASSERT_TRUE(crashed);
    EXPECT_EQ(crashed->signal, SIGABRT);
    ASSERT_EQ(keyFoldersUnder(temporary).size(), 1u) << "the crash had no chance to remove its key";

    EXPECT_EQ(runChild({tarvo, "--help"}, {.setEnvironment = environment}).exitCode, 0);
    EXPECT_THAT(keyFoldersUnder(temporary), testing::IsEmpty());
}

// A name no file may have is known before anything is built: refused before the first tool.
TEST_F(ReleaseLocalBuild, AnArtifactNameLongerThanAFileNameMayBeIsRefusedBeforeAnyToolRuns) {
    diskImageMachine("notary-profile");
    struct Case {
        std::size_t nameBytes;
        bool built;
    };
    // "<name>-1.2.dmg": 8 bytes besides the name.
    for (const Case c : {Case{247, true}, Case{248, false}, Case{250, false}}) {
        SCOPED_TRACE(c.nameBytes);
        const std::string name = std::string(c.nameBytes - 4, 'N') + "\xc3\xa9\xc3\xa9";
        makeReleaseApp(dir, "Long.app", name);
        const std::size_t before = tools.calls().size();
        const auto result =
            runRelease({"Long.app", "-o", "dist", "--sparkle-private-key", rfc8032Seed}, dir.path());
        if (c.built) {
            EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
            EXPECT_TRUE(fs::is_regular_file(dir / "dist" / (name + "-1.2.dmg")));
            continue;
        }
        EXPECT_NE(result.exitCode, 0);
        EXPECT_THAT(result.out + result.err, HasSubstr("longer than the 255 a file name may have"));
        std::vector<std::string> ran;
        const auto calls = tools.calls();
        for (auto call = calls.begin() + static_cast<long>(before); call != calls.end(); ++call)
            if (call->tool == "hdiutil" || call->tool == "codesign" || call->tool == "xcrun")
                ran.push_back(call->tool + " " + call->argv.at(0));
        EXPECT_THAT(ran, testing::IsEmpty());
    }
}
