#include "CommandRunner.hpp"

#include "Platform/TemporaryDirectory.hpp"
#include "TarvoCLI/Commands/CreateDMGCommand.hpp"
#include "TarvoCLI/Support/GuiSession.hpp"
#include "TarvoCore/AppFixtures.hpp"
#include "support/ChildProcess.hpp"
#include "support/StandIns.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <QImage>
#include <gmock/gmock.h>

#include <csignal>
#include <fstream>
#include <set>
#include <thread>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

const char* accepted = "  id: 2efe2717-52ef-43a5-96dc-0797e4ca1041\n  status: Accepted\n";
const std::string identityWarning = "No codesign identity provided. DMG will not be signed.";
const std::string profileWarning = "No keychain profile provided. DMG will not be notarized.";

// Every test starts with an app bundle, tools that succeed, and a home folder inside the temporary
// directory. The members are built in order, so `dir` has to stay above `app`, which is created
// inside it.
struct CreateDMG : testing::Test {
    TempDir dir;
    CommandRunner runner;
    StandIns tools;
    fs::path app = makeApp(dir, "build/Example.app");

    CreateDMG() {
        runner.environment.variables["HOME"] = dir.path().string();
        // The mounted volume as the stand-in's attach leaves it, with the copied background.
        dir.write("Volumes/dmg.A1/.background/background.png", "png bytes");
        installTools(tools);
    }

    /// Every tool answering as on success; `first` answers of hdiutil take precedence.
    void installTools(StandIns& into, std::vector<StandInAnswer> first = {}) const {
        StandInAnswer create{.whenArgs = {"create"}};
        create.extra["action"] = "make-image";
        StandInAnswer convert{.whenArgs = {"convert"}};
        convert.extra["action"] = "convert-image";
        // The general answers go behind the caller's, and the first match wins. A test can thus
        // make "create" fail while the rest of the tool keeps working.
        first.push_back(create);
        first.push_back({.whenArgs = {"resize", "-limits"}, .out = "409600\t1234\t5678\n"});
        first.push_back({.whenArgs = {"resize", "-size"}});
        // The answer follows hdiutil's table: device, type and mount point, separated by tabs. The
        // mount point is the folder the constructor filled, so the command finds a volume there.
        first.push_back({.whenArgs = {"attach"},
                         .out = "/dev/disk4\tGUID_partition_scheme\t\n/dev/disk5s1\tApple_APFS\t" +
                                (dir / "Volumes/dmg.A1").string() + "\n"});
        first.push_back({.whenArgs = {"detach"}});
        first.push_back(convert);
        into.install("hdiutil", first, "acting-stand-in");
        into.install("SetFile", {{}});
        into.install("chmod", {{}});
        into.install("codesign", {{}});
        // Signing in the usual way needs no special answer, but the submission has to report
        // "Accepted" before the command goes on to staple.
        into.install("xcrun", {{.whenArgs = {"notarytool", "submit"}, .out = accepted},
                               {.whenArgs = {"stapler", "staple"}}});
    }

    // Stores settings under the test app's bundle identifier. `dmgEnabled` is false on purpose:
    // asking for an image with this command builds one regardless of that switch.
    void store(const std::string& identity, const std::string& profile, std::optional<bool> watermark = {},
               std::optional<fs::path> background = {}) {
        ReleaseSettings settings{
            .codesignIdentity = {.name = identity}, .keychainProfile = profile, .dmgEnabled = false};
        settings.showWatermark = watermark;
        if (background)
            settings.dmgBackgroundURL = Url::fromFilePath(background->string());
        CommandEnvironment::defaultSettings()->setReleaseSettings(settings, "com.example.Example");
    }

    CommandRunner::Result createDMG(std::vector<std::string> options = {}) {
        std::vector<std::string> arguments = {"create-dmg", app.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return runner.run(arguments);
    }

    /// The tools in the order they ran, with the verb that tells the steps apart.
    static std::vector<std::string> steps(const StandIns& of) {
        std::vector<std::string> result;
        for (const auto& call : of.calls()) {
            if ((call.tool == "hdiutil" && call.argv.at(0) != "create") || call.tool == "chmod" ||
                call.tool == "SetFile")
                continue;
            // codesign is shown by its name alone because it has no verb in front; the others read
            // like "xcrun stapler".
            result.push_back(call.tool + (call.tool == "codesign" ? "" : " " + call.argv.at(0)));
        }
        return result;
    }
    std::vector<std::string> steps() const { return steps(tools); }

    /// The image the run reported: the stand-ins make it a listing of the folder it packed.
    static std::string imageListing(const CommandRunner::Result& result) {
        const std::string label = "Output: ";
        // Searches from the end, because the path is reported last. Without such a line the run
        // made no image and the listing is empty.
        auto at = result.out.rfind(label);
        if (at == std::string::npos)
            return {};
        // The length runs from the end of the label to the line break: with the label at 100 and
        // the break at 130, the path starts at 108 and has 130 - 100 - 8 = 22 characters.
        return readFile(result.out.substr(at + label.size(), result.out.find('\n', at) - at - label.size()));
    }

    /// The background picture's line of that listing.
    static std::string backgroundInImage(const CommandRunner::Result& result) {
        const std::string listing = imageListing(result);
        auto at = listing.find(".background/");
        return at == std::string::npos ? "" : listing.substr(at, listing.find('\n', at) - at);
    }

    /// A PNG of that many pixels, declared at `ppi`.
    fs::path picture(const std::string& name, int width, int height, int ppi) const {
        GuiSession::ensureStarted({});
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // An inch is 0.0254 metres, and adding 0.5 rounds to the nearest whole number: 144 ppi
        // gives 5669 dots per metre, 72 ppi gives 2835.
        image.setDotsPerMeterX(int(ppi / 0.0254 + 0.5));
        image.setDotsPerMeterY(int(ppi / 0.0254 + 0.5));
        const fs::path path = dir / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
        return path;
    }
};

// With nothing to sign or notarize with, the command still succeeds, tells of both omissions in a
// fixed order and puts the image in the temporary folder under the app's name.
TEST_F(CreateDMG, WithoutSettingsOrOptionsBuildsOnlyTheImageAfterBothWarnings) {
    auto result = createDMG();
    ASSERT_EQ(result.status, 0) << result.out;
    const auto identity = result.out.find(identityWarning);
    const auto profile = result.out.find(profileWarning);
    ASSERT_NE(identity, std::string::npos);
    ASSERT_NE(profile, std::string::npos);
    EXPECT_LT(identity, profile);
    EXPECT_THAT(steps(), ElementsAre("hdiutil create"));
    const fs::path image = TemporaryDirectory::path() / "Example.dmg";
    EXPECT_THAT(result.out, testing::EndsWith("DMG created\nOutput: " + image.string() + "\n"));
    EXPECT_TRUE(fs::is_regular_file(image));
    EXPECT_THAT(backgroundInImage(result), HasSubstr(".background/background.png file "));
}

// Settings alone, without options, are enough for the full sequence. Signing has to come before
// the submission, since a signature added later would change the file that was notarized.
TEST_F(CreateDMG, StoredIdentityAndProfileSignThenNotarizeTheImage) {
    store("Developer ID Application: Example Corp (TEAM123456)", "notary-profile");
    const fs::path output = dir / "out/Example-1.2.dmg";
    fs::create_directories(output.parent_path());
    dir.write("out/Example-1.2.dmg", "an older image");

    auto result = createDMG({"-o", output.string(), "--open"});
    ASSERT_EQ(result.status, 0) << result.out;
    // The image is opened by its file address, once, and at the path asked for.
    EXPECT_EQ(runner.openedUrls, std::vector<std::string>{Url::fromFilePath(output.string()).text()});
    EXPECT_THAT(result.out, Not(HasSubstr("No ")));
    EXPECT_THAT(steps(), ElementsAre("hdiutil create", "codesign", "xcrun notarytool", "xcrun stapler"));
    EXPECT_THAT(tools.calls("codesign").at(0).argv,
                testing::Contains("Developer ID Application: Example Corp (TEAM123456)"));
    EXPECT_THAT(tools.calls("codesign").at(0).argv, testing::Contains(output.string()));
    EXPECT_THAT(tools.calls("xcrun").at(0).argv,
                ElementsAre("notarytool", "submit", output.string(), "--keychain-profile", "notary-profile",
                            "--wait"));
    const auto created = result.out.find("DMG created");
    const auto signedAt = result.out.find("DMG signed");
    const auto notarized = result.out.find("DMG notarized");
    EXPECT_LT(created, signedAt);
    EXPECT_LT(signedAt, notarized);
    EXPECT_THAT(result.out, testing::EndsWith("Output: " + output.string() + "\n"));
    // An older image at the output path is replaced and does not stop the run.
    EXPECT_NE(readFile(output), "an older image");
}

TEST_F(CreateDMG, OptionsAndStoredSettingsDecideSigningAndNotarization) {
    // Each case pairs what is stored with what is asked for. An empty option overrides a stored
    // value and counts as none given, so it warns; skipping notarization is a decision and brings
    // no warning.
    struct Case {
        const char* name;
        std::optional<std::pair<std::string, std::string>> stored; // identity, profile
        std::vector<std::string> options;
        std::vector<std::string> steps;
        bool identityWarned, profileWarned;
    };
    const std::string id = "Developer ID Application: Example Corp (TEAM123456)";
    const std::vector<Case> cases = {
        {"empty identity option",
         std::nullopt,
         {"--codesign-identity", "", "--keychain-profile", "P"},
         {"hdiutil create", "xcrun notarytool", "xcrun stapler"},
         true,
         false},
        {"stored empty identity",
         std::pair{std::string(), std::string("P")},
         {},
         {"hdiutil create", "xcrun notarytool", "xcrun stapler"},
         true,
         false},
        {"option over stored identity",
         std::pair{id, std::string()},
         {"--codesign-identity", "Other ID"},
         {"hdiutil create", "codesign"},
         false,
         true},
        {"skip over profile option",
         std::nullopt,
         {"--codesign-identity", id, "--keychain-profile", "P", "--skip-notarization"},
         {"hdiutil create", "codesign"},
         false,
         false},
        {"skip over stored profile",
         std::pair{id, std::string("P")},
         {"--skip-notarization"},
         {"hdiutil create", "codesign"},
         false,
         false},
        {"empty profile option",
         std::pair{id, std::string("P")},
         {"--keychain-profile", ""},
         {"hdiutil create", "codesign"},
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandIns local; // a log of this case's calls alone
        installTools(local);
        // The settings outlive one round of the loop, so the previous case's record has to go
        // before a case without stored settings can mean what it says.
        CommandEnvironment::defaultSettings()->setReleaseSettings(std::nullopt, "com.example.Example");
        if (c.stored)
            store(c.stored->first, c.stored->second);
        auto result = createDMG(c.options);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(steps(local), c.steps);
        EXPECT_EQ(result.out.find(identityWarning) != std::string::npos, c.identityWarned);
        EXPECT_EQ(result.out.find(profileWarning) != std::string::npos, c.profileWarned);
    }
}

TEST_F(CreateDMG, TheLastWatermarkFormWinsOverTheStoredChoice) {
    // Runs the command with one stored choice and one set of options, and returns the background's
    // line from the image. Tools and settings are renewed on each call, so the combinations do not
    // affect each other.
    auto backgroundWith = [&](std::optional<bool> stored, std::vector<std::string> options) {
        StandIns local;
        installTools(local);
        CommandEnvironment::defaultSettings()->setReleaseSettings(std::nullopt, "com.example.Example");
        if (stored)
            store("", "", stored);
        auto result = createDMG(options);
        EXPECT_EQ(result.status, 0) << result.out;
        return backgroundInImage(result);
    };
    // These two runs give the reference lines. The later comparisons would mean nothing if both
    // were equal, hence the assertion that they differ.
    const std::string on = backgroundWith(std::nullopt, {"--watermark"});
    const std::string off = backgroundWith(std::nullopt, {"--no-watermark"});
    ASSERT_NE(on, off) << "the watermark changes the picture's size";

    EXPECT_EQ(backgroundWith(std::nullopt, {}), off);
    // Both forms may be given at once, and the later one decides; the next line swaps them to show
    // that neither has precedence in itself.
    EXPECT_EQ(backgroundWith(std::nullopt, {"--watermark", "--no-watermark"}), off);
    EXPECT_EQ(backgroundWith(std::nullopt, {"--no-watermark", "--watermark"}), on);
    EXPECT_EQ(backgroundWith(true, {}), on);
    EXPECT_EQ(backgroundWith(true, {"--no-watermark"}), off);
    EXPECT_EQ(backgroundWith(false, {"--watermark"}), on);
    // The command only reads the settings: the stored choice is still what it was.
    EXPECT_EQ(CommandEnvironment::defaultSettings()->getReleaseSettings("com.example.Example")->showWatermark,
              false);
}

TEST_F(CreateDMG, ABackgroundOptionWinsOverTheStoredPicture) {
    // 1200x800 pixels at 144 ppi is exactly the 600x400 window at double density, so this picture
    // needs no warning.
    const fs::path sharp = picture("sharp.png", 1200, 800, 144);
    picture("soft.png", 600, 400, 72);
    store("", "", std::nullopt, sharp);

    auto stored = createDMG();
    ASSERT_EQ(stored.status, 0) << stored.out;
    EXPECT_THAT(stored.out, Not(HasSubstr("Retina")));
    // The same number of bytes as the user's file shows that a fitting picture goes into the image
    // without being encoded again.
    EXPECT_EQ(backgroundInImage(stored),
              ".background/background.png file " + std::to_string(fs::file_size(sharp)));

    // "~" is the home folder; the soft picture gets the one warning and the run goes on.
    auto requested = createDMG({"--background", "~/soft.png"});
    ASSERT_EQ(requested.status, 0) << requested.out;
    EXPECT_THAT(requested.out,
                HasSubstr("The background is 600x400 px and will look soft on Retina displays"));
    EXPECT_THAT(requested.out, HasSubstr("Output: "));

    // A square cannot fill a 3:2 window, so the run ends before it announces the image, unlike the
    // soft picture, which merely warns.
    auto wrongShape = createDMG({"--background", picture("square.png", 800, 800, 144).string()});
    EXPECT_EQ(wrongShape.status, 1);
    EXPECT_THAT(wrongShape.out, Not(HasSubstr("Creating DMG")));
}

// Two failures at different depths: an app that does not exist stops the run at the image, and a
// refused signature stops it before notarization.
TEST_F(CreateDMG, AFailingStepStopsTheRunWithStatus1) {
    auto missing = runner.run({"create-dmg", (dir / "Missing.app").string(), "--open"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.out, HasSubstr(identityWarning));
    EXPECT_THAT(missing.out, HasSubstr("Failed to create DMG\n"));
    EXPECT_THAT(missing.out, Not(HasSubstr("Output")));
    // `--open` was given, but there is no image to open after a failure.
    EXPECT_TRUE(runner.openedUrls.empty());

    StandIns refusing;
    installTools(refusing);
    // Installed after the general answers, so this one takes the place of the codesign that
    // succeeds.
    refusing.install("codesign", {{.err = "errSecInternalComponent", .exitCode = 1}});
    auto unsigned_ = createDMG(
        {"--codesign-identity", "ID", "--keychain-profile", "P", "-o", (dir / "Example.dmg").string()});
    EXPECT_EQ(unsigned_.status, 1);
    EXPECT_THAT(unsigned_.out, HasSubstr("Failed to sign DMG\n"));
    EXPECT_THAT(unsigned_.out, HasSubstr("errSecInternalComponent"));
    EXPECT_THAT(unsigned_.out, Not(HasSubstr("Notarizing")));
    // The advice about App Management belongs to permission refusals and would mislead after a
    // signing error.
    EXPECT_THAT(unsigned_.out, Not(HasSubstr("App Management")));
    EXPECT_TRUE(fs::exists(dir / "Example.dmg")) << "the image stays after a later failure";
}

TEST_F(CreateDMG, AFolderAtTheOutputPathIsRefusedAndKept) {
    // Writing a file below it turns the output path into a folder. The file's text afterwards
    // shows that the folder was not emptied or replaced.
    dir.write("Taken.dmg/keep.txt", "keep me");
    auto result = createDMG({"-o", (dir / "Taken.dmg").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("Failed to create DMG\n"));
    EXPECT_THAT(result.out, HasSubstr("is a folder"));
    EXPECT_EQ(readFile(dir / "Taken.dmg/keep.txt"), "keep me");
    EXPECT_THAT(steps(), testing::IsEmpty());
}

TEST_F(CreateDMG, AnAppHoldingNamesThatAMacMergesIsRefusedBeforeTheDiskImageToolRuns) {
    // The two names differ in case alone, which needs a file system that keeps them apart. On a
    // usual Mac volume one would overwrite the other, so the command has to refuse and name both.
    dir.write("build/Example.app/Contents/Resources/Icon.icns", "one");
    dir.write("build/Example.app/Contents/Resources/icon.icns", "other");
    auto result = createDMG({"-o", (dir / "Example.dmg").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out,
                HasSubstr("\"Contents/Resources/Icon.icns\" and \"Contents/Resources/icon.icns\" would "
                          "be one name on a Mac"));
    EXPECT_FALSE(fs::exists(dir / "Example.dmg"));
    EXPECT_THAT(steps(), testing::IsEmpty());
}

// Finding the problem early saves a long build. A missing folder and a file in the folder's place
// get messages of their own, and the folder is not created for the user.
TEST_F(CreateDMG, TheOutputFolderIsCheckedBeforeTheDiskImageToolRuns) {
    auto result = createDMG({"-o", (dir / "out/Example.dmg").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("Failed to create DMG\nThe output folder " + (dir / "out").string() +
                                      " does not exist.\n"));
    dir.write("file", "not a folder");
    auto notAFolder = createDMG({"-o", (dir / "file/Example.dmg").string()});
    EXPECT_EQ(notAFolder.status, 1);
    EXPECT_THAT(notAFolder.out,
                HasSubstr("The output folder " + (dir / "file").string() + " is not a folder."));
    EXPECT_THAT(steps(), testing::IsEmpty());
}

TEST_F(CreateDMG, NoBackgroundPictureOfTheRunStaysInTheTemporaryFolder) {
    // Collects the PNG files below the temporary folder. The finished images stay there by design,
    // so looking at pictures alone separates leftovers from results.
    auto pictures = [] {
        std::set<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(TemporaryDirectory::path()))
            if (entry.path().extension() == ".png")
                found.insert(entry.path());
        return found;
    };
    const auto before = pictures();
    ASSERT_EQ(createDMG().status, 0);
    // A picture at 72 ppi gets a copy declared at the window's size; the user's file stays.
    const fs::path own = picture("own.png", 1200, 800, 72);
    auto custom = createDMG({"--background", own.string()});
    ASSERT_EQ(custom.status, 0) << custom.out;
    EXPECT_TRUE(fs::exists(own));
    StandIns refusing;
    // The third run fails while its picture is in use, so cleaning up on the error path is covered
    // as well as on success.
    installTools(refusing, {{.whenArgs = {"create"}, .err = "hdiutil: create failed", .exitCode = 1}});
    EXPECT_EQ(createDMG().status, 1);
    // Compared with the starting set, so pictures that were there before the three runs do not
    // count against them.
    EXPECT_EQ(pictures(), before);
}

// The same refusal is shown twice. Without a terminal nobody could answer, so the command explains
// where the permission is granted; with one it asks a question instead.
TEST_F(CreateDMG, APermissionRefusalOffersTheAppManagementSettingsOnlyWhereSomeoneCanAnswer) {
    StandIns refusing;
    installTools(
        refusing,
        {{.whenArgs = {"create"}, .err = "hdiutil: create failed - Operation not permitted", .exitCode = 1}});
    const std::string question = "Open System Settings → Privacy & Security → App Management?";
    const std::string where = "The permission is granted on the Mac that builds the disk image";

    auto piped = createDMG();
    EXPECT_EQ(piped.status, 1);
    // The explanation keeps its lines.
    EXPECT_THAT(piped.out, HasSubstr("Failed to create DMG\nmacOS denied permission while building the DMG "
                                     "(Operation not permitted).\n\nCommon causes:\n  • The app"));
    EXPECT_THAT(piped.out, Not(HasSubstr(question)));
    EXPECT_THAT(piped.out, HasSubstr(where));
    EXPECT_THAT(piped.out, Not(HasSubstr("Output")));

    // Input and output both have to be a terminal for the question: one to read the answer, the
    // other to show what is asked.
    runner.environment.streams.inputIsTerminal = true;
    runner.environment.streams.outputIsTerminal = true;
    runner.environment.variables["TERM"] = "dumb";
    // The answer is supplied as input. Declining does not turn the failed build into a success.
    auto declined = runner.run({"create-dmg", app.string()}, "n\n");
    EXPECT_EQ(declined.status, 1);
    EXPECT_THAT(declined.out, HasSubstr(question));
    EXPECT_THAT(declined.out, Not(HasSubstr(where)));
}

TEST_F(CreateDMG, ThroughTheProgramAPipeThatStaysOpenIsNeverAsked) {
    StandIns refusing;
    installTools(
        refusing,
        {{.whenArgs = {"create"}, .err = "hdiutil: create failed - Operation not permitted", .exitCode = 1}});
    // As on a CI runner whose standard input is an open pipe that nobody writes to.
    auto result =
        runChild({(buildDir() / "bin" / "tarvo").string(), "create-dmg", app.string()},
                 {.unsetEnvironment = {"CI"}, .keepInputOpen = true, .timeout = std::chrono::seconds(60)});
    // A program that did ask would block on the open pipe until the time limit and not end with
    // status 1 by itself.
    ASSERT_EQ(result.exitCode, 1) << "the run waited for an answer: " << result.out;
    EXPECT_THAT(result.out, HasSubstr("Common causes:\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("(Y/n)")));
    // In place of the question the output carries the address of the settings pane, which the user
    // can open later.
    EXPECT_THAT(result.out, HasSubstr("App Management (x-apple.systempreferences:"));
}

TEST_F(CreateDMG, ThroughTheProgramWithoutARuntimeFolderNothingIsPrintedOrLeftBehind) {
    // As in a CI container: no XDG_RUNTIME_DIR. Drawing the background starts the toolkit,
    // which must neither warn about it nor leave a folder of its own in TMPDIR.
    const fs::path temporary = dir / "tmp";
    // A private TMPDIR starts out empty, so whatever is found in it afterwards was put there by
    // this run.
    fs::create_directories(temporary);
    auto result = runChild({(buildDir() / "bin" / "tarvo").string(), "create-dmg", app.string()},
                           {.setEnvironment = {{"TMPDIR", temporary.string()}, {"HOME", dir.path().string()}},
                            .unsetEnvironment = {"XDG_RUNTIME_DIR"}});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.err, Not(HasSubstr("XDG_RUNTIME_DIR")));
    EXPECT_THAT(result.out, Not(HasSubstr("XDG_RUNTIME_DIR")));
    // What stays is the disk image the run reported, in the run's own folder (beside the
    // folder's hidden lock and the mark that its items are the user's).
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(temporary))
        if (!entry.is_directory() && !entry.path().filename().string().starts_with("."))
            left.push_back(fs::relative(entry.path(), temporary).string());
    // "Output: " has 8 characters, so the text starts with the path; the comparison below cuts it
    // at the line break.
    const std::string image = result.out.substr(result.out.rfind("Output: ") + 8);
    for (const auto& entry : fs::directory_iterator(temporary))
        EXPECT_THAT(entry.path().filename().string(), testing::StartsWith("tarvo-"));
    // Exactly one visible file may remain, and it has to be the reported image. The folder check
    // above covers a directory left by the toolkit, which this list of files would miss.
    ASSERT_EQ(left.size(), 1u) << testing::PrintToString(left);
    EXPECT_EQ(temporary / left.front(), fs::path(image.substr(0, image.find('\n'))));
}

/// The names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
    // Goes through subfolders and includes folders and hidden names, so an empty result means that
    // truly nothing is left. The set does the sorting.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return {names.begin(), names.end()};
}

/// The process id a stand-in wrote to `file` once it got there, waiting up to a minute.
pid_t pidWrittenTo(const fs::path& file) {
    // 6000 rounds of 10 milliseconds make the minute. If the file does not appear the result is
    // -1, which the callers' check for a positive number turns into a failure.
    for (int i = 0; i < 6000 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(file) ? std::stoi(readFile(file)) : -1;
}

/// An answer that runs `before`, then notes its process in `pidFile` and hangs.
StandInAnswer hanging(std::vector<std::string> whenArgs, const fs::path& pidFile,
                      nlohmann::json before = nlohmann::json::array()) {
    // The answer is good for one call. The killed run uses it up, and the next run gets the
    // ordinary answer further down the list.
    StandInAnswer answer{.whenArgs = std::move(whenArgs), .times = 1};
    // The order matters: the process id is written after the earlier steps, so once a test sees
    // the file, those steps are done and the tool is about to hang.
    before.push_back({{"pidFile", pidFile.string()}});
    before.push_back({{"hang", true}});
    answer.extra["action"] = "steps";
    answer.extra["steps"] = before;
    return answer;
}

/// `hdiutil info` as the stand-in lists what its attach steps noted.
StandInAnswer info() {
    StandInAnswer answer{.whenArgs = {"info"}};
    answer.extra["action"] = "steps";
    answer.extra["steps"] = nlohmann::json::array({{{"info", true}}});
    return answer;
}

/// An attach that notes `device` as attached from its image, and answers as hdiutil does.
StandInAnswer attaching(const std::string& device, const fs::path& mountPoint,
                        std::optional<int> times = {}) {
    StandInAnswer answer{.whenArgs = {"attach"},
                         .out = device + "\tGUID_partition_scheme\t\n" + device + "s1\tApple_APFS\t" +
                                mountPoint.string() + "\n",
                         .times = times};
    answer.extra["action"] = "steps";
    answer.extra["steps"] = nlohmann::json::array({{{"attach", device}}});
    return answer;
}

// A killed run's record names its image's file: the next run detaches the device attached from
// that file now, and never a device another image holds since.
TEST_F(CreateDMG, ThroughTheProgramTheRunAfterASigkillDetachesOnlyTheImageTheKilledOneAttached) {
    const std::string userImage = "/Users/me/Mine.dmg";
    const fs::path volume = dir / "Volumes/dmg.A1";
    // A moment is the point at which the first run dies. The other members describe what happens
    // to its device before the second run and what that run may then detach.
    struct Moment {
        std::string name;
        std::vector<StandInAnswer> killedRunAnswers; // the last one hangs
        bool userImageTakesTheDevice; // the killed run's image went, and the user's took its device
        std::vector<std::string> detachedByTheNextRun;
        std::string attachedAfter;
    };
    const fs::path pidFile = dir / "killed.pid";
    // In the first moment disk4 is still attached from the killed run's image, so the next run
    // detaches it and later its own disk6. In the other two the user's image holds disk4 by then,
    // so disk6 alone may go and disk4 has to stay in the list.
    const Moment moments[] = {
        {"inside the attach",
         {hanging({"attach"}, pidFile, nlohmann::json::array({{{"attach", "/dev/disk4"}}}))},
         false,
         {"/dev/disk4", "/dev/disk6"},
         ""},
        {"after its own detach, before it forgot the image",
         {attaching("/dev/disk4", volume, 1),
          hanging({"detach"}, pidFile, nlohmann::json::array({{{"detach", true}}}))},
         true,
         {"/dev/disk6"},
         "/dev/disk4\t" + userImage + "\n"},
        {"while attached, its device taken by the user's image later",
         {attaching("/dev/disk4", volume, 1), hanging({"detach"}, pidFile)},
         true,
         {"/dev/disk6"},
         "/dev/disk4\t" + userImage + "\n"},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        // The difference of the two addresses is the index in the array, which gives tmp-0, tmp-1
        // and tmp-2.
        const fs::path temporary = dir / ("tmp-" + std::to_string(&moment - moments));
        fs::create_directories(temporary);
        // The file is shared by the three moments. Left in place, it would make the next wait
        // return at once with the id of a dead process.
        fs::remove(pidFile);
        StandInAnswer detach{.whenArgs = {"detach"}};
        detach.extra["action"] = "steps";
        detach.extra["steps"] = nlohmann::json::array({{{"detach", true}}});
        std::vector<StandInAnswer> answers = moment.killedRunAnswers;
        // The answers for the killed run stand in front and serve one call each, so these are what
        // the second run meets.
        for (auto answer : {attaching("/dev/disk6", volume), detach, info()})
            answers.push_back(answer);
        StandIns stand;
        installTools(stand, answers);
        const std::vector<std::string> argv = {(buildDir() / "bin" / "tarvo").string(), "create-dmg",
                                               app.string(), "-o", (temporary / "Example.dmg").string()};
        const ChildOptions options{
            .setEnvironment = {{"TMPDIR", temporary.string()}, {"HOME", dir.path().string()}}};
        {
            BackgroundChild killed(argv, options);
            ASSERT_GT(pidWrittenTo(pidFile), 0) << "the run never reached the step";
            // SIGKILL cannot be caught, so the program has no chance to clean up and the next run
            // has to do it from what was recorded.
            killed.signal(SIGKILL);
            ASSERT_TRUE(killed.wait(std::chrono::seconds(60)));
        }
        // Replaces the list of attached images, as if the killed run's image had gone and the
        // user's had been given the same device name.
        if (moment.userImageTakesTheDevice)
            std::ofstream(stand.dir() / ".stand-in/attached") << "/dev/disk4\t" << userImage << "\n";
        // The log also holds the killed run's calls; counting them now lets the comparison below
        // start at the next run.
        const std::size_t before = stand.calls("hdiutil").size();

        const auto next = runChild(argv, options);
        ASSERT_EQ(next.exitCode, 0) << next.out << next.err;
        EXPECT_EQ(readFile(stand.dir() / ".stand-in/attached"), moment.attachedAfter);
        EXPECT_THAT(next.out + next.err, Not(HasSubstr("could not be detached")));
        std::vector<std::string> detached;
        const auto calls = stand.calls("hdiutil");
        for (auto call = calls.begin() + static_cast<long>(before); call != calls.end(); ++call)
            if (call->argv.at(0) == "detach")
                detached.push_back(call->argv.at(1));
        EXPECT_EQ(detached, moment.detachedByTheNextRun);
        // Hidden names are included, so the killed run's folder, its lock and its record must all
        // be gone, with the image alone left.
        EXPECT_THAT(namesIn(temporary), ElementsAre("Example.dmg"));
    }
}

// Looks at the files a killed run leaves, in the temporary folder and beside the output, and at
// the tool it had started.
TEST_F(CreateDMG, ThroughTheProgramTheRunAfterASigkillReclaimsWhatTheKilledOneLeft) {
    struct Moment {
        std::string name;
        std::vector<std::string> hangingStep;
        nlohmann::json before;
    };
    // The first run dies either with its image still attached, while detaching, or in the middle
    // of converting, with a partial file already at the path given after `-o`.
    const Moment moments[] = {
        {"attached", {"detach"}, nlohmann::json::array()},
        {"converting", {"convert"}, nlohmann::json::array({{{"writeAfter", "-o"}, {"text", "partial"}}})},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        const fs::path temporary = dir / ("tmp-" + moment.name);
        // The output has a folder apart from the temporary one, so a leftover beside the image
        // cannot be confused with one among the temporary files.
        const fs::path output = dir / ("out-" + moment.name) / "Example.dmg";
        const fs::path pidFile = dir / (moment.name + ".pid");
        fs::create_directories(temporary);
        fs::create_directories(output.parent_path());
        StandIns stand;
        // The stand-in notes what is attached, as the system would, until it is detached.
        StandInAnswer attach{.whenArgs = {"attach"},
                             .out = "/dev/disk4\tGUID_partition_scheme\t\n/dev/disk5s1\tApple_APFS\t" +
                                    (dir / "Volumes/dmg.A1").string() + "\n"};
        attach.extra["action"] = "steps";
        attach.extra["steps"] = nlohmann::json::array({{{"attach", "/dev/disk4"}}});
        StandInAnswer detach{.whenArgs = {"detach"}};
        detach.extra["action"] = "steps";
        detach.extra["steps"] = nlohmann::json::array({{{"detach", true}}});
        // The hanging answer comes first and is used once. The attach and detach that follow keep
        // the record of attached images which the last check reads.
        installTools(stand, {hanging(moment.hangingStep, pidFile, moment.before), attach, detach, info()});
        const std::vector<std::string> argv = {(buildDir() / "bin" / "tarvo").string(), "create-dmg",
                                               app.string(), "-o", output.string()};
        const ChildOptions options{
            .setEnvironment = {{"TMPDIR", temporary.string()}, {"HOME", dir.path().string()}}};
        {
            BackgroundChild killed(argv, options);
            const pid_t tool = pidWrittenTo(pidFile);
            ASSERT_GT(tool, 0) << "the run never reached the step";
            killed.signal(SIGKILL);
            ASSERT_TRUE(killed.wait(std::chrono::seconds(60)));
            // The tool does not outlive the run that started it.
            bool gone = false;
            for (int i = 0; i < 6000 && !gone; ++i) {
                // Signal 0 delivers nothing and merely tests whether the process exists. ESRCH
                // means that it is gone; another error, such as a missing right, would not prove
                // that.
                gone = ::kill(tool, 0) != 0 && errno == ESRCH;
                if (!gone)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(gone) << "hdiutil outlived the killed run";
            // A negative id addresses the whole process group, so a tool that did survive is ended
            // here and does not hang on after the test.
            if (!gone)
                ::kill(-tool, SIGKILL);
        }
        // Makes sure that there was something to reclaim; otherwise the empty folder after the
        // next run would prove nothing.
        ASSERT_FALSE(fs::is_empty(temporary)) << "the killed run left its folder";

        const auto next = runChild(argv, options);
        ASSERT_EQ(next.exitCode, 0) << next.out << next.err;
        EXPECT_THAT(namesIn(temporary), testing::IsEmpty());
        EXPECT_THAT(namesIn(output.parent_path()), ElementsAre("Example.dmg"));
        EXPECT_EQ(readFile(stand.dir() / ".stand-in/attached"), "") << "an image stays attached";
    }
}

TEST_F(CreateDMG, ThroughTheProgramAnInterruptDuringTheImageIsToldAsOne) {
    const fs::path pidFile = dir / "resize.pid";
    StandIns stand;
    // Enlarging the image is a step in the middle of the work, so the signal arrives while the
    // program waits for a tool.
    installTools(stand, {hanging({"resize", "-size"}, pidFile)});
    BackgroundChild run({(buildDir() / "bin" / "tarvo").string(), "create-dmg", app.string()},
                        {.setEnvironment = {{"HOME", dir.path().string()}}});
    ASSERT_GT(pidWrittenTo(pidFile), 0);
    run.signal(SIGINT);
    const auto result = run.wait(std::chrono::seconds(60));
    ASSERT_TRUE(result);
    // The program has to end by the signal itself and not with an ordinary status, so that a
    // calling shell can tell that it was interrupted.
    EXPECT_EQ(result->signal, SIGINT);
    EXPECT_THAT(result->out + result->err, HasSubstr("Interrupted by SIGINT."));
    // The tool may die of the same interrupt; that must not be reported as the tool's own failure.
    EXPECT_THAT(result->out + result->err, Not(HasSubstr("exit code")));
}

// A signal during the in-process staging copy ends the run by it: no tool starts afterwards, no
// success is told, and the copy goes.
TEST_F(CreateDMG, ThroughTheProgramAnInterruptDuringTheStagingCopyIsToldAsOne) {
    // A large file (sparse: it takes no room here) keeps the copy busy for a while.
    {
        std::ofstream large(app / "Contents/Resources/large.bin", std::ios::binary);
        // Moving to 2^30 - 1 and writing one byte makes the file exactly 1 GiB long. The block
        // closes the stream, so the full length is there before the program starts.
        large.seekp((1LL << 30) - 1);
        large.put('\0');
    }
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        const fs::path temporary = dir / ("tmp-" + std::to_string(number));
        fs::create_directories(temporary);
        StandIns stand;
        installTools(stand);
        BackgroundChild run(
            {(buildDir() / "bin" / "tarvo").string(), "create-dmg", app.string()},
            {.setEnvironment = {{"HOME", dir.path().string()}, {"TMPDIR", temporary.string()}}});
        bool staging = false;
        // Waits up to 6000 times 5 milliseconds, which is 30 seconds, for the staging folder. The
        // signal must arrive during the copy, so its name is watched for instead of waiting a
        // fixed time.
        for (int i = 0; i < 6000 && !staging; ++i) {
            // The program creates and removes entries while they are being listed, and some are
            // not folders; with an error code such an iterator simply has no entries and does not
            // throw.
            std::error_code ignored;
            for (const auto& folder : fs::directory_iterator(temporary, ignored))
                for (const auto& entry : fs::directory_iterator(folder.path(), ignored))
                    staging = staging || entry.path().filename().string().starts_with("dmg-staging-");
            if (!staging)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(staging) << "the run never staged the image";
        run.signal(number);
        const auto result = run.wait(std::chrono::seconds(60));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->signal, number);
        const std::string told = result->out + result->err;
        // `sigabbrev_np` gives the name without its prefix, "INT" for SIGINT, so the expected text
        // reads "Interrupted by SIGINT.".
        EXPECT_THAT(told, HasSubstr(std::string("Interrupted by SIG") + sigabbrev_np(number) + "."));
        // The first two would claim a success, and the last two would show the interrupted copy as
        // a file error instead of an interrupt.
        for (const char* success : {"DMG created", "Output:", "Interrupted system call", "filesystem error"})
            EXPECT_THAT(told, Not(HasSubstr(success)));
        // "create" is the first step on the staged folder, so a logged call would mean that the
        // run went on after the signal.
        for (const auto& call : stand.calls("hdiutil"))
            EXPECT_NE(call.argv.at(0), "create") << "a tool started after the signal";
        // Unlike SIGKILL, these signals leave the program time to clean up, so the same run has to
        // remove its own copy.
        EXPECT_THAT(namesIn(temporary), testing::IsEmpty());
    }
}

// The help text must mention both the visible wording of the watermark and the option that turns
// it off, since the two forms share one description.
TEST(CreateDMGCommand, WatermarkHelpNamesTheWatermarkAndItsInvertedForm) {
    EXPECT_THAT(CreateDMGCommand::watermarkHelp(), HasSubstr("Built with "));
    EXPECT_THAT(CreateDMGCommand::watermarkHelp(), HasSubstr("--no-watermark"));
}

} // namespace
} // namespace tarvo::test
