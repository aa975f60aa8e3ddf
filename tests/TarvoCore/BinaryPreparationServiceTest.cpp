#include "TarvoCore/Services/BinaryPreparationService.hpp"

#include "Ed25519/KeyBytes.hpp"
#include "Models/TarvoError.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "TarvoCore/AppFixtures.hpp"
#include "TarvoCore/Services/BundleImportService.hpp"
#include "TarvoCore/Services/UpdateKeyError.hpp"
#include "TarvoCore/Services/ZipService.hpp"
#include "TarvoDMG/DMGCreationError.hpp"
#include "TarvoNotarization/NotarizationError.hpp"
#include "support/StandIns.hpp"
#include <fmt/format.h>

#include <gmock/gmock.h>

#include <fstream>
#include <iterator>

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using test::StandIns;
using testing::ElementsAre;
using testing::IsEmpty;

const char* acceptedReport = "  id: 2efe2717-52ef-43a5-96dc-0797e4ca1041\n  status: Accepted\n";
// Handed out through `.err`, because `codesign -dvv` writes its details to standard error. The
// authority is the same identity that `dmgFormat` asks for, so an app answering with this text
// needs no new signature.
const char* developerIDDetails =
    "Executable=/x\nAuthority=Developer ID Application: Example Corp (TEAM123456)\n";

/// Records what preparation asks of the disk-image module and writes an image file for it.
class RecordingDiskImages : public DiskImageBuilder {
public:
    // The folder is the test's own temporary one, so the images and pictures written here
    // disappear with it, and a test can foretell their paths.
    explicit RecordingDiskImages(fs::path folder) : folder_(std::move(folder)) {}

    /// `picture` itself when it already fits, else a copy made for it.
    fs::path normalizeBackground(const fs::path& picture, SizeF window) override {
        calls.push_back(
            fmt::format("normalize {} {}x{}", picture.filename().string(), window.width, window.height));
        // The file name alone decides whether a picture fits; the picture is never opened. That is
        // why tests may pass a "mine.png" that does not exist and still get a normalized copy
        // back.
        if (picture.filename() == "fitting.png")
            return picture;
        std::ofstream(folder_ / "normalized.png") << "copy";
        return folder_ / "normalized.png";
    }
    fs::path generateBackground(SizeF window, const std::string& appName, bool watermark) override {
        calls.push_back(
            fmt::format("generate {}x{} {} watermark={}", window.width, window.height, appName, watermark));
        std::ofstream(folder_ / "generated.png") << "drawn";
        return folder_ / "generated.png";
    }
    fs::path createDiskImage(const fs::path& app, const DMGConfiguration& configuration) override {
        calls.push_back("create " + app.filename().string());
        lastApp = app;
        lastConfiguration = configuration;
        // Looked up during the call, since the service deletes pictures made for the image once
        // the build is over. The configuration must carry a background here: both optionals are
        // dereferenced unchecked.
        pictureWhileBuilding = fs::exists(*configuration.backgroundImage->filePath());
        // The image takes its name from the app, so Example.app gives Example.dmg in the test
        // folder, the path that several tests expect.
        const fs::path image = folder_ / fs::path(app.filename()).replace_extension("dmg");
        std::ofstream(image) << "disk image of " << app.filename().string();
        return image;
    }

    std::vector<std::string> calls;
    // Kept after the call so that a test can find out where the packaged app lay, even when that
    // folder has been deleted since.
    fs::path lastApp;
    DMGConfiguration lastConfiguration;
    bool pictureWhileBuilding = false;

private:
    fs::path folder_;
};

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Stream-buffer iterators copy the bytes as they are, whitespace included, which a signature
    // check over the contents depends on.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BinaryPreparationServiceTest : public testing::Test {
protected:
    BundleInfo appInfo(const fs::path& app) {
        return BundleInfo::read(Url::fromFilePath(app.string(), true));
    }

    // Without a background the service has one generated, and the watermark flag is passed on to
    // that drawing; with a background the picture is normalized instead.
    PackageFormat dmgFormat(std::optional<Url> background = std::nullopt, bool watermark = false) {
        return {PackageFormat::Dmg{
            CodesignIdentity{"ABCDEF", "Developer ID Application: Example Corp (TEAM123456)", "TEAM123456"},
            watermark, std::move(background)}};
    }
    static NotarizationPolicy notarize() {
        return {NotarizationPolicy::Notarize{{NotarizationCredentials::KeychainProfile{"notary"}}}};
    }
    static NotarizationPolicy skip() { return {NotarizationPolicy::Skip{}}; }

    BinaryPreparationService::Result prepare(const ImportedBundle& bundle, const PackageFormat& format,
                                             const NotarizationPolicy& policy) {
        // The callback appends to the fixture's `steps`, so a second call in the same test
        // continues the list unless the test clears it first.
        return service.prepareBinary(bundle, key, format, policy, std::nullopt,
                                     [this](ReleaseStep step) { steps.push_back(step); });
    }

    // Reads the file as it is now, so a file altered after it was signed fails here. An Ed25519
    // signature is 64 bytes long; the size is asserted first because verifying a signature of
    // another length would say nothing useful. A failed assertion ends this helper, not the test
    // that called it.
    void expectSignatureOver(const BinaryPreparationService::Result& result) {
        const std::string bytes = contents(result.fileURL);
        ASSERT_EQ(result.signature.size(), 64u);
        EXPECT_TRUE(key.publicKey().isValidSignature(
            result.signature, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    }

    // Members are built in the order they are declared: `dir` has to come before `diskImages`,
    // which takes its path, and `diskImages` before `service`, which shares it. Reordering them
    // would hand out objects that are not yet constructed.
    test::TempDir dir;
    StandIns tools;
    PrivateKey key;
    std::shared_ptr<RecordingDiskImages> diskImages = std::make_shared<RecordingDiskImages>(dir.path());
    BinaryPreparationService service{diskImages};
    std::vector<ReleaseStep> steps;
};

// Takes the longest route for a plain app. Its authority is "Apple Development" rather than a
// Developer ID, so it has to be signed again before it is packaged. The staple answer rewrites the
// image file, which lets the content and signature checks prove that signing came last.
TEST_F(BinaryPreparationServiceTest, UnsignedAppAsDiskImageIsSignedPackagedNotarizedAndSigned) {
    const auto app = test::makeApp(dir, "Example.app");
    tools.install("codesign", {{.whenArgs = {"-dvv"}, .err = "Authority=Apple Development: someone\n"},
                               {.whenArgs = {"--sign"}}});
    // Stapling changes the image, so the signature must be taken afterwards.
    const auto image = dir / "Example.dmg";
    tools.install("xcrun", {{.whenArgs = {"submit"}, .out = acceptedReport},
                            {.whenArgs = {"staple"}, .files = {{image.string(), "stapled image"}}}});

    const auto result = prepare({ImportedBundle::App{appInfo(app)}}, dmgFormat(), notarize());

    EXPECT_THAT(steps, ElementsAre(ReleaseStep::codesigningApp, ReleaseStep::creatingDMG,
                                   ReleaseStep::notarizing, ReleaseStep::signing));
    EXPECT_EQ(result.fileURL, image);
    EXPECT_TRUE(result.shouldCleanup);
    EXPECT_EQ(contents(result.fileURL), "stapled image");
    expectSignatureOver(result);

    const auto codesign = tools.calls("codesign");
    // Two calls: the query of the present signature, then the signing itself. The count is
    // asserted before indexing, so a missing call ends the test instead of reading past the end.
    ASSERT_EQ(codesign.size(), 2u);
    EXPECT_THAT(codesign[1].argv, testing::Contains("Developer ID Application: Example Corp (TEAM123456)"));
    const auto xcrun = tools.calls("xcrun");
    ASSERT_EQ(xcrun.size(), 2u);
    EXPECT_THAT(xcrun[0].argv, testing::Contains(image.string())); // the image, never the app inside it
    EXPECT_THAT(xcrun[1].argv, ElementsAre("stapler", "staple", image.string()));
}

// The single codesign call allowed is the query. A second one would mean that an app already
// signed with a Developer ID had been signed over.
TEST_F(BinaryPreparationServiceTest, DeveloperIDSignedAppKeepsItsSignatureAndSkipsNotarization) {
    const auto app = test::makeApp(dir, "Example.app");
    tools.install("codesign", {{.whenArgs = {"-dvv"}, .err = developerIDDetails}});

    const auto result = prepare({ImportedBundle::App{appInfo(app)}}, dmgFormat(), skip());

    EXPECT_THAT(steps, ElementsAre(ReleaseStep::creatingDMG, ReleaseStep::signing));
    EXPECT_EQ(tools.calls("codesign").size(), 1u);
    EXPECT_THAT(tools.calls("xcrun"), IsEmpty());
    EXPECT_TRUE(result.shouldCleanup);
    expectSignatureOver(result);
}

TEST_F(BinaryPreparationServiceTest, DiskImageWindowUsesCustomBackgroundOrGeneratedOneWithWatermark) {
    const auto app = test::makeApp(dir, "Example.app");
    tools.install("codesign", {{.whenArgs = {"-dvv"}, .err = developerIDDetails}});

    // The picture is asked for together with a watermark, yet no "generate" call may follow: a
    // custom background replaces the drawn one, and the watermark with it.
    prepare({ImportedBundle::App{appInfo(app)}},
            dmgFormat(Url::fromFilePath((dir / "mine.png").string()), true), skip());
    EXPECT_THAT(diskImages->calls, ElementsAre("normalize mine.png 600x400", "create Example.app"));
    EXPECT_EQ(diskImages->lastConfiguration.backgroundImage,
              Url::fromFilePath((dir / "normalized.png").string()));

    // The recorder keeps the calls of the first run; without clearing them the exact match below
    // would also see "normalize" and the first "create".
    diskImages->calls.clear();
    prepare({ImportedBundle::App{appInfo(app)}}, dmgFormat(std::nullopt, true), skip());
    EXPECT_THAT(diskImages->calls,
                ElementsAre("generate 600x400 Example watermark=true", "create Example.app"));
    // Compares the complete configuration, so a change to any of these layout values shows up
    // here. The two icons sit symmetrically in the window: the app is at x 150, and the link to
    // Applications at 450, which is 600 - 150, both at the same height.
    const DMGConfiguration expected{.volumeName = std::nullopt,
                                    .volumeIcon = std::nullopt,
                                    .windowWidth = 600,
                                    .windowHeight = 400,
                                    .windowX = 200,
                                    .windowY = 120,
                                    .iconSize = 100,
                                    .textSize = 12,
                                    .appIconX = 150,
                                    .appIconY = 174,
                                    .applicationsLinkX = 450,
                                    .applicationsLinkY = 174,
                                    .backgroundImage = Url::fromFilePath((dir / "generated.png").string())};
    EXPECT_EQ(diskImages->lastConfiguration, expected);
}

// Only pictures the service had made may be deleted. The third case is the delicate one:
// `normalizeBackground` returns the user's own path, so cleaning up whatever it returned would
// destroy the user's file.
TEST_F(BinaryPreparationServiceTest, PicturesMadeForTheImageAreRemovedTheUsersAreKept) {
    const auto app = test::makeApp(dir, "Example.app");
    tools.install("codesign", {{.whenArgs = {"-dvv"}, .err = developerIDDetails}});
    const fs::path fitting = dir.write("fitting.png", "the user's picture");
    const struct {
        std::optional<Url> requested;
        fs::path used;
        bool kept;
    } cases[] = {
        {std::nullopt, dir / "generated.png", false},
        {Url::fromFilePath((dir / "mine.png").string()), dir / "normalized.png", false},
        {Url::fromFilePath(fitting.string()), fitting, true},
    };
    for (const auto& c : cases) {
        prepare({ImportedBundle::App{appInfo(app)}}, dmgFormat(c.requested), skip());
        EXPECT_EQ(diskImages->lastConfiguration.backgroundImage->filePath(), c.used.string());
        // Guards the order of the cleanup. A picture removed before the build would already be
        // missing inside `createDiskImage`, although the check after the run would still pass.
        EXPECT_TRUE(diskImages->pictureWhileBuilding) << c.used;
        EXPECT_EQ(fs::exists(c.used), c.kept) << c.used;
    }
}

// Uses a service built without a recorder, so the background goes through the real disk-image
// module. The step is reported before the picture is checked, hence `creatingDMG` in the list,
// while `hdiutil` must not have been started.
TEST_F(BinaryPreparationServiceTest, StandardBuilderChecksTheCustomBackgroundWithTheDiskImageModule) {
    const auto app = test::makeApp(dir, "Example.app");
    tools.install("codesign", {{.whenArgs = {"-dvv"}, .err = developerIDDetails}});
    const BinaryPreparationService standard;

    try {
        standard.prepareBinary({ImportedBundle::App{appInfo(app)}}, key,
                               dmgFormat(Url::fromFilePath((dir / "missing.png").string())), skip(),
                               std::nullopt, [this](ReleaseStep step) { steps.push_back(step); });
        FAIL() << "a background that names no file";
    } catch (const DMGCreationError& error) {
        EXPECT_EQ(error.kind(), DMGCreationError::Kind::invalidBackgroundImage);
    }
    EXPECT_THAT(steps, ElementsAre(ReleaseStep::creatingDMG));
    EXPECT_THAT(tools.calls("hdiutil"), IsEmpty());
}

// Passes a notarizing policy on purpose: for a ZIP the policy has no effect, and the app goes into
// the archive with whatever signature it already has.
TEST_F(BinaryPreparationServiceTest, AppAsZipIsZippedUnchangedWhateverThePolicy) {
    const auto app = test::makeApp(dir, "Example.app");

    const auto result = prepare({ImportedBundle::App{appInfo(app)}}, {PackageFormat::Zip{}}, notarize());

    EXPECT_THAT(steps, ElementsAre(ReleaseStep::zipping, ReleaseStep::signing));
    EXPECT_EQ(result.fileURL.filename(), "Example.zip");
    EXPECT_TRUE(result.shouldCleanup);
    EXPECT_THAT(tools.calls(), IsEmpty()); // neither code-signed nor notarized
    expectSignatureOver(result);
}

TEST_F(BinaryPreparationServiceTest, ArchiveIsExportedThenPackagedWithoutSigningAgain) {
    const auto archive = dir / "Example.xcarchive";
    // The answer to "-exportArchive" carries an action that puts an Example.app in the export, so
    // the later steps have an app to package. Merely exiting with success would leave them
    // nothing.
    tools.install("xcodebuild",
                  {{.whenArgs = {"-exportArchive"},
                    .extra = {{"action", "export-app"}, {"exportEntries", {"Example.app"}}}}},
                  "acting-stand-in");
    tools.install("xcrun", {{.whenArgs = {"submit"}, .out = acceptedReport}, {.whenArgs = {"staple"}}});
    const auto app = test::makeApp(dir, "Example.xcarchive/Products/Applications/Example.app");

    const auto result =
        prepare({ImportedBundle::ArchivedApp{appInfo(app), Url::fromFilePath(archive.string(), true)}},
                dmgFormat(), notarize());

    EXPECT_THAT(steps, ElementsAre(ReleaseStep::exporting, ReleaseStep::creatingDMG, ReleaseStep::notarizing,
                                   ReleaseStep::signing));
    // Not even the signature query is made: the exported app is packaged as the export left it,
    // unlike an app imported directly.
    EXPECT_THAT(tools.calls("codesign"), IsEmpty());
    ASSERT_EQ(tools.calls("xcodebuild").size(), 1u);
    EXPECT_THAT(tools.calls("xcodebuild")[0].argv, testing::Contains(archive.string()));
    EXPECT_TRUE(diskImages->calls.back().starts_with("create Example.app"));
    EXPECT_TRUE(result.shouldCleanup);
    expectSignatureOver(result);
}

// Runs the same archive twice, once with an accepted submission and once with a refused one.
// Notarization comes after the export and the image, so the refusal strikes while the exported app
// is still on disk.
TEST_F(BinaryPreparationServiceTest, TheExportedAppGoesWhenThePreparationEndsWhateverItsOutcome) {
    const auto archive = dir / "Example.xcarchive";
    tools.install("xcodebuild",
                  {{.whenArgs = {"-exportArchive"},
                    .extra = {{"action", "export-app"}, {"exportEntries", {"Example.app"}}}}},
                  "acting-stand-in");
    const ImportedBundle bundle{ImportedBundle::ArchivedApp{
        appInfo(test::makeApp(dir, "Example.xcarchive/Products/Applications/Example.app")),
        Url::fromFilePath(archive.string(), true)}};
    for (const int submitStatus : {0, 1}) {
        SCOPED_TRACE(submitStatus);
        tools.install("xcrun", {{.whenArgs = {"submit"},
                                 .out = submitStatus == 0 ? acceptedReport : "",
                                 .err = submitStatus == 0 ? "" : "Error: HTTP status code: 401",
                                 .exitCode = submitStatus},
                                {.whenArgs = {"staple"}}});
        // Forgets the app of the previous round, so that the folder examined below surely belongs
        // to this one.
        diskImages->lastApp.clear();
        try {
            prepare(bundle, dmgFormat(), notarize());
            // Reached only when nothing was thrown, and the catch below only when the submission
            // failed. The two checks together tie each outcome to its exit status, so neither
            // round can pass by ending the other way.
            EXPECT_EQ(submitStatus, 0);
        } catch (const NotarizationError&) {
            EXPECT_EQ(submitStatus, 1);
        }
        const fs::path exported = diskImages->lastApp.parent_path();
        // Gives the next check its meaning. If no image had been built, `lastApp` would be empty
        // and so would its parent, and an empty path does not exist either; the deletion would
        // then seem proven without any export folder.
        ASSERT_TRUE(exported.filename().string().starts_with("TarvoExport-")) << exported;
        EXPECT_FALSE(fs::exists(exported));
    }
}

// The refusal has to come before the export, which would otherwise run for nothing. Empty steps
// and no tool calls show that the combination is rejected up front.
TEST_F(BinaryPreparationServiceTest, ArchiveWithZipFormatFailsBeforeAnyStep) {
    const auto app = test::makeApp(dir, "Example.xcarchive/Products/Applications/Example.app");
    const ImportedBundle bundle{ImportedBundle::ArchivedApp{
        appInfo(app), Url::fromFilePath((dir / "Example.xcarchive").string(), true)}};
    try {
        prepare(bundle, {PackageFormat::Zip{}}, skip());
        FAIL() << "an archive needs the disk-image format";
    } catch (const TarvoError& error) {
        EXPECT_EQ(error.kind(), TarvoError::Kind::archivedAppRequiresDMG);
    }
    EXPECT_THAT(steps, IsEmpty());
    EXPECT_THAT(tools.calls(), IsEmpty());
}

// An imported image is never repackaged, so the format does not matter: the first run passes the
// disk-image format, the second the ZIP format, and neither reports a packaging step. Only the
// policy decides whether notarization comes before signing.
TEST_F(BinaryPreparationServiceTest, ImportedDiskImageIsNotarizedInPlaceOnlyWhenAsked) {
    const auto image = dir.write("Mine.dmg", "user's image");
    const ImportedBundle bundle{
        ImportedBundle::Dmg{appInfo(test::makeApp(dir, "Example.app")), Url::fromFilePath(image.string())}};

    auto result = prepare(bundle, dmgFormat(), skip());
    EXPECT_THAT(steps, ElementsAre(ReleaseStep::signing));
    EXPECT_THAT(tools.calls(), IsEmpty());

    steps.clear();
    tools.install("xcrun", {{.whenArgs = {"submit"}, .out = acceptedReport},
                            {.whenArgs = {"staple"}, .files = {{image.string(), "user's stapled image"}}}});
    result = prepare(bundle, {PackageFormat::Zip{}}, notarize());
    EXPECT_THAT(steps, ElementsAre(ReleaseStep::notarizing, ReleaseStep::signing));
    EXPECT_EQ(result.fileURL, image);
    // The result is the user's own file, stapled where it lies. Reporting it for cleanup would let
    // the caller delete the original.
    EXPECT_FALSE(result.shouldCleanup);
    EXPECT_EQ(contents(image), "user's stapled image");
    expectSignatureOver(result);
}

// Both the disk-image format and the notarizing policy are passed and both must be ignored, since
// an imported ZIP is taken as it is. It is not marked for cleanup either, because it belongs to
// the user.
TEST_F(BinaryPreparationServiceTest, ImportedZipIsOnlySigned) {
    const auto zip = dir.write("Mine.zip", "user's archive");
    const ImportedBundle bundle{
        ImportedBundle::Zip{appInfo(test::makeApp(dir, "Example.app")), Url::fromFilePath(zip.string())}};

    const auto result = prepare(bundle, dmgFormat(), notarize());

    EXPECT_THAT(steps, ElementsAre(ReleaseStep::signing));
    EXPECT_THAT(tools.calls(), IsEmpty());
    EXPECT_EQ(result.fileURL, zip);
    EXPECT_FALSE(result.shouldCleanup);
    expectSignatureOver(result);
}

TEST_F(BinaryPreparationServiceTest, ALegacyKeyWithAForeignPublicHalfIsRefusedBeforeAnyStep) {
    const PrivateKey stranger;
    // Joins the seed of one key with the public half of another. Signatures made from that seed
    // could not be verified with the public key stored beside it, which is what the service has to
    // notice.
    const auto raw = test::legacyFromSeed(key.rawRepresentation(), stranger.publicKey().rawRepresentation());
    const PrivateKey mismatched(raw);
    const auto app = test::makeApp(dir, "Example.app");
    const auto zip = dir.write("Mine.zip", "user's archive");
    // One bundle would need packaging and the other only signing. Testing both shows that the key
    // is checked ahead of the two routes, not just within the packaging one.
    for (const ImportedBundle& bundle :
         {ImportedBundle{ImportedBundle::App{appInfo(app)}},
          ImportedBundle{ImportedBundle::Zip{appInfo(app), Url::fromFilePath(zip.string())}}}) {
        steps.clear();
        try {
            service.prepareBinary(bundle, mismatched, dmgFormat(), skip(), std::nullopt,
                                  [this](ReleaseStep step) { steps.push_back(step); });
            ADD_FAILURE() << "no error";
        } catch (const UpdateKeyError& error) {
            EXPECT_EQ(error.kind(), UpdateKeyError::Kind::publicKeyMismatch);
            const std::string text = error.what();
            // The message has to name the app concerned and the public key that the legacy key
            // carries, here the stranger's, so that the user can tell which key is wrong.
            EXPECT_NE(text.find(appInfo(app).identifier), std::string::npos) << text;
            EXPECT_NE(text.find(stranger.publicKey().baseEncoding()), std::string::npos) << text;
        }
        EXPECT_THAT(steps, IsEmpty());
        EXPECT_THAT(tools.calls(), IsEmpty());
        EXPECT_THAT(diskImages->calls, IsEmpty());
    }

    // The same key with its own public half signs as a modern one does.
    const PrivateKey legacy(
        test::legacyFromSeed(key.rawRepresentation(), key.publicKey().rawRepresentation()));
    const auto result = service.prepareBinary(
        {ImportedBundle::Zip{appInfo(app), Url::fromFilePath(zip.string())}}, legacy, dmgFormat(), skip());
    // Verifies with the public key of `key`, not of `legacy`, and so shows that the legacy form of
    // a seed produces signatures the modern key accepts.
    expectSignatureOver(result);
}

// The submission is refused after the image has been built. `notarizing` is therefore the last
// step reported, `signing` never appears, and the half-finished image has to be removed because no
// result reaches the caller who would clean it up.
TEST_F(BinaryPreparationServiceTest, FailuresOfTheStepsComeThroughAndLeaveTheLastStepReported) {
    const auto app = test::makeApp(dir, "Example.app");
    tools.install("codesign", {{.whenArgs = {"-dvv"}, .err = developerIDDetails}});
    tools.install("xcrun", {{.whenArgs = {"submit"}, .err = "Error: HTTP status code: 401", .exitCode = 1}});

    EXPECT_THROW(prepare({ImportedBundle::App{appInfo(app)}}, dmgFormat(), notarize()), NotarizationError);
    EXPECT_THAT(steps, ElementsAre(ReleaseStep::creatingDMG, ReleaseStep::notarizing));
    EXPECT_FALSE(fs::exists(dir / "Example.dmg")) << "the image made for the run stays behind";
}

// The expected answers mirror what `prepareBinary` does with the same arguments. An archive with
// the ZIP format is not notarized whatever the policy, and an imported image follows the policy
// even when the format is ZIP.
TEST_F(BinaryPreparationServiceTest, AssessmentFollowsBuildFormatAndPolicy) {
    const auto app = test::makeApp(dir, "Example.app");
    const auto info = appInfo(app);
    const auto location = Url::fromFilePath((dir / "Mine.dmg").string());
    const auto archiveURL = Url::fromFilePath((dir / "Example.xcarchive").string(), true);
    const PackageFormat zip{PackageFormat::Zip{}};
    using A = NotarizationAssessment;

    EXPECT_EQ(service.assessNotarization({ImportedBundle::App{info}}, dmgFormat(), notarize()),
              A::willNotarize);
    EXPECT_EQ(service.assessNotarization({ImportedBundle::App{info}}, dmgFormat(), skip()), A::notNotarized);
    EXPECT_EQ(
        service.assessNotarization({ImportedBundle::ArchivedApp{info, archiveURL}}, dmgFormat(), notarize()),
        A::willNotarize);
    EXPECT_EQ(service.assessNotarization({ImportedBundle::ArchivedApp{info, archiveURL}}, zip, notarize()),
              A::notNotarized);
    EXPECT_EQ(service.assessNotarization({ImportedBundle::Dmg{info, location}}, zip, notarize()),
              A::willNotarize);
    // The five answers so far follow from the arguments alone, so no tool may have been run for
    // them.
    EXPECT_THAT(tools.calls(), IsEmpty());

    // A ZIP is never notarized here; only an app that already is counts as notarized.
    tools.install("xcrun", {{.whenArgs = {"validate"}}});
    EXPECT_EQ(service.assessNotarization({ImportedBundle::App{info}}, zip, notarize()), A::alreadyNotarized);
    tools.install("xcrun", {{.exitCode = 1}});
    // Both tools are made to fail, so that neither can vouch for the app and the answer has to be
    // `notNotarized`.
    tools.install("spctl", {{.exitCode = 3}});
    EXPECT_EQ(service.assessNotarization({ImportedBundle::App{info}}, zip, notarize()), A::notNotarized);
}

TEST_F(BinaryPreparationServiceTest, ImportedZipIsCheckedOnAFreshPrivateUnpack) {
    const auto archive = ZipService::zip(test::makeApp(dir, "Example.app"));
    const ImportedBundle imported = BundleImportService::importBundle(archive);
    tools.install("xcrun", {{.whenArgs = {"validate"}}});

    // The policy is to skip, yet the answer is `alreadyNotarized`: a ticket the app already
    // carries counts regardless of what is asked for this release.
    EXPECT_EQ(service.assessNotarization(imported, {PackageFormat::Zip{}}, skip()),
              NotarizationAssessment::alreadyNotarized);
    const auto calls = tools.calls("xcrun");
    ASSERT_EQ(calls.size(), 1u);
    const fs::path checked = calls[0].argv.back();
    EXPECT_EQ(checked.filename(), "Example.app");
    // The app lies exactly two levels below the run's temporary folder, as in <run folder>/<unpack
    // folder>/Example.app, so it was unpacked into a folder of its own.
    EXPECT_EQ(checked.parent_path().parent_path(), TemporaryDirectory::path());
    // The modes were noted while the tool was being called, which is the only way to tell now that
    // the app existed then; by this point the unpacked copy is gone.
    EXPECT_TRUE(calls[0].modes.count(checked.string())) << "the app was not there when checked";
    EXPECT_FALSE(fs::exists(checked.parent_path())); // removed afterwards

    // An archive that can no longer be read counts as not notarized, without asking the tools.
    fs::remove(archive);
    // `imported` still holds the details read earlier, but its archive has been deleted. The
    // failure to unpack must end as an answer and not as an exception.
    EXPECT_EQ(service.assessNotarization(imported, {PackageFormat::Zip{}}, skip()),
              NotarizationAssessment::notNotarized);
    EXPECT_EQ(tools.calls("xcrun").size(), 1u);
}

} // namespace
} // namespace tarvo
