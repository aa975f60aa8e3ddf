#include "TarvoCLI/Commands/Release/ReleasePreparation.hpp"

#include "Platform/Base64.hpp"
#include "ReleaseFixtures.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoNotarization/ArchiveExportError.hpp"
#include "support/StandIns.hpp"

#include <gmock/gmock.h>

#include <sstream>

using namespace tarvo;
using namespace tarvo::test;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string needsProfile =
    "error: \"Demo\" requires a provisioning profile with the Associated Domains feature.";

/// An archived Demo.app, packaged as a disk image and notarized per the run's credentials, whose
/// export first fails for want of a provisioning profile and then with `retryFailure`.
class ExportRetry : public testing::Test {
protected:
    ExportRetry() {
        environment.streams = {.input = &input, .output = &output, .error = &error};
        const auto app = makeReleaseApp(dir, "Demo.xcarchive/Products/Applications/Demo.app");
        dir.write("Demo.xcarchive/Info.plist",
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ApplicationProperties</key><dict>"
                  "<key>ApplicationPath</key><string>Applications/Demo.app</string></dict></dict></plist>");
        bundle = ImportedBundle{
            ImportedBundle::ArchivedApp{BundleInfo::read(Url::fromFilePath(app.string(), true)),
                                        Url::fromFilePath((dir / "Demo.xcarchive").string(), true)}};
        // The first rule is spent after one call, so a second export falls through to the rule
        // below it. Getting needsProfile back therefore means one attempt, and "export still
        // failed" means two.
        tools.install(
            "xcodebuild",
            {{.whenArgs = {"-exportArchive"}, .err = needsProfile, .exitCode = 70, .times = 1},
             {.whenArgs = {"-exportArchive"}, .err = "error: export still failed", .exitCode = 70}});
    }

    std::string prepareFailure() {
        ReleaseRun run{.options = options,
                       .environment = environment,
                       .ctx = OutputContext::make(OutputFormat::text, false, environment.streams, {})};
        // Bundle, settings and key are put into the run directly, so preparation starts without
        // resolving them.
        run.importedBundle = bundle;
        run.settings.settings =
            ReleaseSettings{.codesignIdentity = {"AAAA", "Developer ID Application: E (T1)", "T1"},
                            .keychainProfile = "notary",
                            .dmgEnabled = true};
        run.privateKey = PrivateKey();
        // Just ArchiveExportError is turned into text. An exception of another type leaves the
        // function and fails the test, and "prepared" matches neither expected message.
        try {
            ReleasePreparation::prepareBinaryWithProgress(run);
            return "prepared";
        } catch (const ArchiveExportError& failure) {
            return failure.message();
        }
    }

    TempDir dir;
    StandIns tools;
    // The environment holds pointers to these three streams. They are declared before it and so
    // are destroyed after it.
    std::istringstream input;
    std::ostringstream output;
    std::ostringstream error;
    ReleaseOptions options;
    CommandEnvironment environment;
    std::optional<ImportedBundle> bundle;
};

} // namespace

TEST_F(ExportRetry, AnAPIKeyGetsOneRetryWithAutomaticProvisioningWhoseFailureIsFinal) {
    // The settings still name the keychain profile "notary", so the retry also shows that a
    // complete API key is used when both are present.
    environment.variables = {{"ASC_API_KEY_ID", "KEY1"},
                             {"ASC_API_ISSUER", "issuer-1"},
                             {"ASC_API_KEY", base64Encode(std::string("p8 key"))}};
    EXPECT_EQ(prepareFailure(), "error: export still failed");
    const auto calls = tools.calls("xcodebuild");
    ASSERT_EQ(calls.size(), 2u);
    // The first attempt goes out without the key; the credentials come into play once the plain
    // export has failed.
    EXPECT_THAT(calls[0].argv, Not(Contains("-authenticationKeyID")));
    EXPECT_THAT(calls[1].argv, Contains("-allowProvisioningUpdates"));
    EXPECT_THAT(calls[1].argv, Contains("KEY1"));
    EXPECT_THAT(output.str(), HasSubstr("Preparing Demo"));
    EXPECT_THAT(output.str(),
                HasSubstr("Entitlements require a provisioning profile; retrying export with App Store "
                          "Connect API-key provisioning"));
    EXPECT_THAT(output.str(), HasSubstr("Failed to prepare binary"));
}

TEST_F(ExportRetry, AKeychainProfileAloneGetsNoRetry) {
    EXPECT_EQ(prepareFailure(), needsProfile);
    EXPECT_EQ(tools.calls("xcodebuild").size(), 1u);
    EXPECT_THAT(output.str(), Not(HasSubstr("retrying")));
}
