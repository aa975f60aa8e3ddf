/*
 * Drives `config set release` inside the test process and compares both the printed text and the
 * record that ends up in the settings store. A runner supplies two made-up signing identities and
 * a home folder, its helper adds the field, value and bundle identifier, and a static reader opens
 * the default settings anew to see what was really saved. The tests share one order: the signing
 * identity has to be set first, because that creates the record the other fields are written into.
 * Refused values are checked twice, by status and message and by the record staying as it was.
 */
#include "CommandRunner.hpp"

#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <QImage>

#include <filesystem>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;

namespace {

// The two identities differ in the kind of certificate their names begin with. The not-found
// report is expected to list this one and leave the other out, while both are accepted when named
// in full.
const CodesignIdentity developerID{
    .hash = "1111", .name = "Developer ID Application: Ada (T1)", .teamID = "T1"};
const CodesignIdentity development{.hash = "2222", .name = "Apple Development: Ada (T2)", .teamID = "T2"};

// Setting a field goes through the command line, while reading back bypasses it, so a command that
// prints success without saving would still be caught.
struct ReleaseRunner : CommandRunner {
    ReleaseRunner() {
        // The development identity comes first on purpose for the checks below: a report that
        // lists just the second one shows that the list is filtered, not merely cut short.
        environment.codesignIdentities = [] {
            return std::vector<CodesignIdentity>{development, developerID};
        };
        environment.variables["HOME"] = "/home/ada";
    }
    Result set(const std::string& field, const std::string& value) {
        return run({"config", "set", "release", field, value, "-b", "com.ada.App"});
    }
    // Opens the default settings again on each call, so the answer comes from what was stored and
    // not from an object the command still holds. It is empty as long as no record exists for the
    // bundle identifier.
    static std::optional<ReleaseSettings> stored() {
        return CommandEnvironment::defaultSettings()->getReleaseSettings("com.ada.App");
    }
};

/// A PNG of the given pixel size at 72 pixels per inch.
void picture(const std::filesystem::path& path, int width, int height) {
    // 72 pixels per inch is 72 / 0.0254 = 2834.6 dots per metre, rounded to 2835 because Qt takes
    // whole numbers here.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    // A fatal assertion leaves this helper alone, not the test that called it; the test goes on
    // and is marked as failed.
    ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
}

/// The process's working directory moved for one block.
struct WorkingDirectory {
    // Member initialisers run before the constructor's body, so this holds the old directory by
    // the time the body changes it.
    std::filesystem::path previous = std::filesystem::current_path();
    explicit WorkingDirectory(const std::filesystem::path& path) { std::filesystem::current_path(path); }
    // Going back in the destructor also covers an early return from a failed assertion. Otherwise
    // later tests would resolve relative paths in a temporary folder that may be gone.
    ~WorkingDirectory() { std::filesystem::current_path(previous); }
};

} // namespace

// Walks one record through its life: refused without an identity, created by one, changed field by
// field, and one field cleared again. Each step depends on the state the previous one left.
TEST(ConfigSetReleaseCommand, TheIdentityCreatesTheRecordTheOtherFieldsNeed) {
    ReleaseRunner runner;
    auto refused = runner.set("keychain-profile", "notary");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "No existing release settings. Set codesign-identity first.\n");
    EXPECT_FALSE(ReleaseRunner::stored());

    // The name lacks the closing " (T1)", so this shows that a partial match is not enough and
    // that a failed lookup creates no record.
    auto partial = runner.set("codesign-identity", "Developer ID Application: Ada");
    EXPECT_EQ(partial.status, 1);
    EXPECT_EQ(partial.out, "Codesign identity not found: Developer ID Application: Ada\n"
                           "\n"
                           "Available identities:\n"
                           "  Developer ID Application: Ada (T1)\n");
    EXPECT_FALSE(ReleaseRunner::stored());

    // Any valid identity is taken, also one the not-found report leaves out.
    auto chosen = runner.set("codesign-identity", development.name);
    EXPECT_EQ(chosen.status, 0);
    EXPECT_THAT(chosen.out, HasSubstr("Set release.codesign-identity to Apple Development: Ada (T2)"));
    // Comparing the whole record pins the defaults of a newly created one: an empty keychain
    // profile and the disk image switched on.
    EXPECT_EQ(ReleaseRunner::stored(),
              (ReleaseSettings{.codesignIdentity = development, .keychainProfile = "", .dmgEnabled = true}));

    EXPECT_EQ(runner.set("keychain-profile", "notary").status, 0);
    // Choosing another identity must update the existing record in place; building a new one would
    // lose the profile set a line earlier.
    EXPECT_EQ(runner.set("codesign-identity", developerID.name).status, 0);
    EXPECT_EQ(ReleaseRunner::stored()->keychainProfile, "notary");
    EXPECT_EQ(ReleaseRunner::stored()->codesignIdentity, developerID);

    // For this field an empty value is a request to clear, reported as "Cleared" and not as "Set",
    // and it succeeds.
    auto cleared = runner.set("keychain-profile", "");
    EXPECT_EQ(cleared.status, 0);
    EXPECT_THAT(cleared.out, HasSubstr("Cleared release.keychain-profile"));
    EXPECT_EQ(ReleaseRunner::stored()->keychainProfile, "");
}

// Two refusals compete when there is no record yet, and the wording shows which check ran first:
// "on" fails as a word, while the valid "yes" gets as far as the missing record.
TEST(ConfigSetReleaseCommand, BooleanFieldsTakeOnlyBooleanWords) {
    ReleaseRunner runner;
    // Without a record the word is still checked first.
    EXPECT_EQ(runner.set("dmg-enabled", "on").out, "Invalid value for dmg-enabled. Use 'true' or 'false'.\n");
    EXPECT_EQ(runner.set("show-watermark", "yes").out,
              "No existing release settings. Set codesign-identity first.\n");
    ASSERT_EQ(runner.set("codesign-identity", developerID.name).status, 0);

    // An empty `value` marks a word that must be refused. Case is ignored, so "TRUE" and "Yes"
    // pass, but blanks are not trimmed, so " true" fails.
    struct Case {
        std::string word;
        std::optional<bool> value;
    } cases[] = {
        {"TRUE", true},   {"Yes", true},           {"1", true},          {"0", false},      {"No", false},
        {"FALSE", false}, {" true", std::nullopt}, {"on", std::nullopt}, {"", std::nullopt}};
    for (const auto& [word, value] : cases) {
        SCOPED_TRACE("word '" + word + "'");
        // The record carries over from one word to the next, so a refusal is compared with the
        // state just before it and not with a fixed expectation.
        auto before = ReleaseRunner::stored();
        auto result = runner.set("show-watermark", word);
        if (value) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(ReleaseRunner::stored()->showWatermark, value);
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "Invalid value for show-watermark. Use 'true' or 'false'.\n");
            EXPECT_EQ(ReleaseRunner::stored(), before);
        }
    }
    EXPECT_EQ(runner.set("dmg-enabled", "no").status, 0);
    EXPECT_FALSE(ReleaseRunner::stored()->dmgEnabled);
}

// Three spellings lead to the stored address: a path from the home folder, one relative to the
// working directory, and the empty text that removes it.
TEST(ConfigSetReleaseCommand, BackgroundPathsAreStoredAbsoluteAndEmptyClears) {
    ReleaseRunner runner;
    TempDir home;
    runner.environment.variables["HOME"] = home.path().string();
    std::filesystem::create_directories(home.path() / "Pictures");
    picture(home.path() / "Pictures/back.png", 1200, 800);
    // Clearing needs a record too: without one even the empty value ends with status 1.
    EXPECT_EQ(runner.set("dmg-background", "").status, 1);
    ASSERT_EQ(runner.set("codesign-identity", developerID.name).status, 0);

    auto fromHome = runner.set("dmg-background", "~/Pictures/back.png");
    EXPECT_EQ(fromHome.status, 0) << fromHome.out;
    // The message repeats the path as it was typed, while the stored address has the home folder
    // filled in.
    EXPECT_THAT(fromHome.out, HasSubstr("Set release.dmg-background to ~/Pictures/back.png"));
    EXPECT_EQ(ReleaseRunner::stored()->dmgBackgroundURL,
              Url::fromFilePath((home.path() / "Pictures/back.png").string()));

    {
        // The block ends before the stored value is checked, so the address has to be absolute to
        // still name the picture after the working directory has moved back.
        WorkingDirectory inHome(home.path());
        EXPECT_EQ(runner.set("dmg-background", "Pictures/back.png").status, 0);
    }
    EXPECT_EQ(ReleaseRunner::stored()->dmgBackgroundURL,
              Url::fromFilePath((home.path() / "Pictures/back.png").string()));

    auto cleared = runner.set("dmg-background", "");
    EXPECT_THAT(cleared.out, HasSubstr("Cleared release.dmg-background"));
    EXPECT_FALSE(ReleaseRunner::stored()->dmgBackgroundURL);
}

TEST(ConfigSetReleaseCommand, BackgroundsAreCheckedAgainstTheWindowBeforeTheyAreStored) {
    ReleaseRunner runner;
    TempDir dir;
    ASSERT_EQ(runner.set("codesign-identity", developerID.name).status, 0);
    // This is the part of the warning that follows the picture's size; the loop puts a text such
    // as "601x400" in front of it.
    const std::string soft =
        " px and will look soft on Retina displays. Export at 1200x800 for full sharpness.";
    // `warns` is separate from `status` because a small picture is accepted with a warning.
    // 640x400 has a ratio of 1.6 against the window's 1.5 and is refused. 599x400 is as near to
    // 1.5 as 601x400, but is narrower than 600 and is refused as well. The 600x400 case has to
    // stay last, since the check after the loop expects its picture to be the stored one.
    struct Case {
        int width, height;
        int status;
        bool warns;
    };
    // The proportions may differ from the window's by half a per cent: 601x400 still fits.
    for (const Case& c : std::vector<Case>{{1200, 800, 0, false},
                                           {601, 400, 0, true},
                                           {599, 400, 1, false},
                                           {640, 400, 1, false},
                                           {600, 400, 0, true}}) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
        const auto path = dir.path() / name;
        picture(path, c.width, c.height);
        const auto before = ReleaseRunner::stored();
        auto result = runner.set("dmg-background", path.string());
        EXPECT_EQ(result.status, c.status) << name << ": " << result.out;
        // Taking four characters off the end removes ".png", so "601x400.png" gives "601x400".
        const std::string warning = "The background is " + name.substr(0, name.size() - 4) + soft;
        EXPECT_EQ(result.out.find(warning) != std::string::npos, c.warns) << name << ": " << result.out;
        if (c.status == 0) {
            EXPECT_EQ(ReleaseRunner::stored()->dmgBackgroundURL, Url::fromFilePath(path.string())) << name;
        } else {
            // Only the check's own text, and the stored record as it was.
            EXPECT_THAT(result.out, Not(HasSubstr("Failed to save")));
            EXPECT_THAT(result.out, Not(HasSubstr("Set release.")));
            EXPECT_EQ(ReleaseRunner::stored(), before);
        }
    }
    // A file that does not exist must not clear or replace the background left by the loop's last
    // accepted case.
    auto missing = runner.set("dmg-background", (dir.path() / "none.png").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(ReleaseRunner::stored()->dmgBackgroundURL,
              Url::fromFilePath((dir.path() / "600x400.png").string()))
        << "unchanged by a picture that cannot be read";
}

TEST(ConfigSetReleaseCommand, FailuresOfTheKeychainToolOrTheStoreAreReported) {
    ReleaseRunner runner;
    // The return type is spelled out because a lambda that does nothing but throw would otherwise
    // be deduced to return void and not fit the member.
    runner.environment.codesignIdentities = []() -> std::vector<CodesignIdentity> {
        throw std::runtime_error("security failed");
    };
    auto lookup = runner.set("codesign-identity", developerID.name);
    EXPECT_EQ(lookup.status, 1);
    EXPECT_EQ(lookup.out, "Failed to save: security failed\n");

    // Reading still works as in the mock; the exception comes at the moment of writing, after the
    // identity has been found.
    struct FailingStore : MockStorageController {
        void setData(const std::string&, std::string) override {
            throw std::runtime_error("suite is locked");
        }
    };
    // The lookup has to work again here, or the command would stop at it and the failing store
    // would not be reached.
    runner.environment.codesignIdentities = [] { return std::vector<CodesignIdentity>{developerID}; };
    runner.environment.openSettings = [] { return std::make_unique<FailingStore>(); };
    EXPECT_EQ(runner.set("codesign-identity", developerID.name).out, "Failed to save: suite is locked\n");
}

TEST(ConfigSetReleaseCommand, TheGroupShowsItsFieldsAndRefusesUnknownOnes) {
    ReleaseRunner runner;
    // Naming the group without a field is a request for help and ends with status 0, unlike the
    // malformed calls below.
    auto group = runner.run({"config", "set"});
    EXPECT_EQ(group.status, 0);
    EXPECT_THAT(group.out, HasSubstr("  codesign-identity  Developer ID identity for codesigning\n"));
    EXPECT_THAT(group.out,
                HasSubstr("  stripe-managed-payments  Enable Stripe managed payments (true/false)\n"));
    // 64 is the conventional exit status for wrong usage, distinct from the 1 of a well-formed
    // command that fails. The four calls cover an underscore in place of the hyphen, a member name
    // used as a field name, a call without `-b`, and a field without a value.
    EXPECT_EQ(runner.run({"config", "set", "release", "keychain_profile", "x", "-b", "a"}).status, 64);
    EXPECT_EQ(runner.run({"config", "set", "s3", "publicBaseURL", "x", "-b", "a"}).status, 64);
    EXPECT_EQ(runner.run({"config", "set", "app", "custom-domain", "x"}).status, 64);
    EXPECT_EQ(runner.run({"config", "set", "release", "keychain-profile", "-b", "a"}).status, 64);
}
