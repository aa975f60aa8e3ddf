/*
 * These tests drive the onboarding step that puts the feed address and public key into an app's
 * Info.plist, either as text to paste or by rewriting a chosen file. A test builds a wizard and a
 * model, chooses a file, applies, and then looks at the model, the controller's error and the file
 * itself. Fixtures are made and read by python3 in a child process, so the tests need it on the
 * machine. Failures are provoked with real files and folders.
 */
#include "OnboardingFakes.hpp"

#include "Onboarding/InfoPlistStepModel.hpp"
#include "support/ChildProcess.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <QStringList>

using namespace tarvo;
using namespace tarvo::test;
namespace fs = std::filesystem;

namespace {

// python3's plistlib writes the fixtures and reads the results: an independent reader.
const char* writeBinary = R"py(import plistlib, sys
plistlib.dump({"CFBundleName": "Example", "CFBundleVersion": "42", "SUFeedURL": "https://old.example/feed.xml",
               "SUPublicEDKey": "old", "LSUIElement": True}, open(sys.argv[1], "wb"), fmt=plistlib.FMT_BINARY))py";
// Has neither of the two Sparkle keys, so applying must add them, while the binary fixture has
// both and needs them replaced. The integer Count shows whether other value types survive the
// rewrite.
const char* writeXml = R"py(import plistlib, sys
plistlib.dump({"CFBundleName": "Example", "CFBundleVersion": "42", "Count": 3}, open(sys.argv[1], "wb")))py";
// Reports the entries together with whether the file starts as XML, since plistlib loads both
// formats and the entries alone would not tell them apart.
const char* readBack = R"py(import json, plistlib, sys
data = open(sys.argv[1], "rb").read()
print(json.dumps({"xml": data.startswith(b"<?xml"), "entries": plistlib.loads(data)})))py";

// The writing scripts print nothing and yield a null value; the reading one yields its parsed
// JSON. A failed script is recorded as a test failure but does not stop the test.
nlohmann::json python(const char* script, const fs::path& file) {
    const auto result = runChild({"python3", "-c", script, file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out.empty() ? nlohmann::json() : nlohmann::json::parse(result.out);
}

App localApp() {
    LocalApp app = LocalApp::mock();
    app.name = "Self Hosted";
    app.storage.s3.publicBaseURL = Url::constant("https://cdn.example.com");
    app.storage.s3.pathPrefix = "releases";
    app.storage.s3.appcastPath = "appcast.xml";
    return App(app);
}

// A server app carries its feed address ready-made, so nothing is joined.
App serverApp() {
    ServerApp app = ServerApp::mock();
    app.name = "Hosted";
    app.appcastURL = Url::constant("https://api.tarvo.example/v1/apps/com.example.hosted/appcast.xml");
    return App(app);
}

// Runs both kinds of app through the snippet and through a real apply, so the text a user pastes
// and the values written to the file cannot drift apart.
TEST(InfoPlistStep, SnippetsCarryTheValuesThatApplyWrites) {
    const struct {
        App app;
        const char* feed;
        const char* description;
    } cases[] = {
        {localApp(), "https://cdn.example.com/releases/appcast.xml",
         "Select the `Info.plist` file of `Self Hosted` to add the required values automatically."},
        {serverApp(), "https://api.tarvo.example/v1/apps/com.example.hosted/appcast.xml",
         "Select the `Info.plist` file of `Hosted` to add the required values automatically."},
    };
    for (const auto& c : cases) {
        PageWizard w;
        InfoPlistStepModel model(w.controller, c.app, "PUBLICKEY=");
        EXPECT_EQ(model.appcastAddress(), c.feed);
        EXPECT_EQ(model.pasteSnippet(),
                  QString("<key>SUFeedURL</key>\n<string>") + c.feed +
                      "</string>\n<key>SUPublicEDKey</key>\n<string>PUBLICKEY=</string>");
        EXPECT_EQ(model.autoApplyDescription(), c.description);

        TempDir dir;
        const fs::path plist = dir / "Info.plist";
        // The fixture has to exist before apply, which edits the file in place and keeps its other
        // entries.
        python(writeXml, plist);
        model.choosePlist(plist);
        model.apply();
        const auto entries = python(readBack, plist)["entries"];
        EXPECT_EQ(entries["SUFeedURL"], c.feed);
        EXPECT_EQ(entries["SUPublicEDKey"], "PUBLICKEY=");
    }

    const QStringList example = InfoPlistStepModel::updaterExample().split('\n');
    // Splitting on line feeds gives 25 entries, indices 0 to 24. A line feed at the end would add
    // an empty 26th. The size is asserted first because the indexing below relies on it.
    ASSERT_EQ(example.size(), 25);
    EXPECT_EQ(example[4], "struct TarvoApp: App {");
    EXPECT_EQ(example[18], "        Button(\"Check for Updates…\") {");
    EXPECT_EQ(example[19], "          updaterController.updater.checkForUpdates()");
    EXPECT_EQ(example[24], "}"); // no final line feed
}

TEST(InfoPlistStep, ApplyReplacesBothKeysKeepsTheRestAndWritesXml) {
    for (const char* fixture : {writeBinary, writeXml}) {
        PageWizard w;
        InfoPlistStepModel model(w.controller, serverApp(), "KEY=");
        TempDir dir;
        const fs::path plist = dir / "Info.plist";
        python(fixture, plist);
        // Taken before apply overwrites the file; the expected result is built from it.
        const auto before = python(readBack, plist)["entries"];

        model.choosePlist(plist);
        model.choosePlist(dir / "Other.plist"); // the row holds the first file
        EXPECT_EQ(model.selectedPlist(), plist);
        // The setup method is switched away from manual before applying, and back again further
        // down. Neither switch may block the apply or clear its mark.
        model.setSetupMethod(InfoPlistStepModel::SetupMethod::ai);
        model.apply();
        EXPECT_TRUE(model.plistApplied());
        EXPECT_FALSE(w.controller.error());

        const auto after = python(readBack, plist);
        EXPECT_TRUE(after["xml"]);
        // Comparing the whole dictionary, not just the two keys, also catches an entry that was
        // dropped, added or changed in type.
        nlohmann::json expected = before;
        expected["SUFeedURL"] = model.appcastAddress().toStdString();
        expected["SUPublicEDKey"] = "KEY=";
        EXPECT_EQ(after["entries"], expected);
        model.setSetupMethod(InfoPlistStepModel::SetupMethod::manual);
        EXPECT_TRUE(model.plistApplied());
    }
}

/// Makes the folder refuse new entries for as long as the object lives, even to root.
struct FrozenFolder {
    fs::path folder;
    // Tells whether the folder really refuses writes. The test skips its case when this is false,
    // because the write would then succeed.
    bool frozen = false;
    explicit FrozenFolder(fs::path path) : folder(std::move(path)) {
        // The immutable flag binds root as well, but setting it needs privileges and a file system
        // that supports it. Without it, permission bits do the job for an ordinary user; root
        // ignores those, so frozen stays false.
        frozen = runChild({"chattr", "+i", folder.string()}).exitCode == 0;
        if (!frozen && ::geteuid() != 0) {
            // Read and execute stay on so the plist can still be opened. With write off, no new
            // entry can be created beside it.
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
            frozen = true;
        }
    }
    // Undoes both methods whichever was used. The immutable flag has to go first, as the
    // permissions cannot be changed while it is set, and the temporary folder could not be deleted
    // otherwise.
    ~FrozenFolder() {
        runChild({"chattr", "-i", folder.string()});
        fs::permissions(folder, fs::perms::owner_all);
    }
};

// Covers a missing file, unreadable content, a valid plist whose root is not a dictionary, and a
// refused write. In all of them the model keeps the chosen file and stays unapplied, so the user
// can try again.
TEST(InfoPlistStep, AFailedApplyShowsTheWritersTextAndKeepsApply) {
    TempDir dir;
    const fs::path good =
        dir.write("good/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    const fs::path gone =
        dir.write("gone/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    const fs::path garbage = dir.write("garbage/Info.plist", "not a property list");
    const fs::path array =
        dir.write("array/Info.plist",
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>");
    const struct {
        fs::path file;
        std::function<void()> arrange;
        const char* text;
        bool prefix;
    } cases[] = {
        {gone, [&] { fs::remove(gone); }, "Plist file not found", false},
        {garbage, [] {}, "Failed to read plist: ", true},
        {array, [] {}, "Plist has unexpected format", false},
        {good, [] {}, "Failed to write plist: ", true},
    };
    for (const auto& c : cases) {
        PageWizard w;
        InfoPlistStepModel model(w.controller, serverApp(), "KEY=");
        model.choosePlist(c.file);
        // Runs after the file is chosen, so the missing file is discovered by apply and not by
        // choosePlist.
        c.arrange();
        // Lives for one pass of the loop, so the folder is thawed before the file is read at the
        // end and before the temporary folder is removed.
        std::optional<FrozenFolder> frozen;
        if (c.file == good) {
            frozen.emplace(good.parent_path());
            if (!frozen->frozen)
                continue; // this machine cannot make a folder refuse root
        }
        model.apply();
        const std::string shown = errorMessage(w.controller.error());
        // Read and write failures end in a reason from the system that varies by machine, so the
        // fixed start is compared and something is required to follow it.
        if (c.prefix) {
            EXPECT_THAT(shown, testing::StartsWith(c.text));
            EXPECT_GT(shown.size(), std::string(c.text).size()) << "the system's reason follows";
        } else {
            EXPECT_EQ(shown, c.text);
        }
        EXPECT_FALSE(model.plistApplied());
        EXPECT_EQ(model.selectedPlist(), c.file);
    }
    // A refused write must leave the old content whole, not truncated or half written.
    EXPECT_EQ(readFile(good), "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
}

TEST(InfoPlistStep, StartsManualAndCancellingTheDialogOrContinuingNeedsNothing) {
    PageWizard w;
    const App app = serverApp();
    InfoPlistStepModel model(w.controller, app, "KEY=");
    EXPECT_EQ(model.setupMethod(), InfoPlistStepModel::SetupMethod::manual);
    // No path stands for a dialog that was cancelled; it selects nothing.
    model.choosePlist(std::nullopt);
    EXPECT_FALSE(model.selectedPlist());
    // Continuing without a file or an apply moves on to the fork step.
    model.continueOn();
    EXPECT_EQ(w.controller.currentStep(), OnboardingStep::fork(app));
}

} // namespace
