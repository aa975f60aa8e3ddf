/*
 * Pins the exact texts of the errors a release can raise, including the values built into them, so
 * a change in wording or number formatting shows up here. It also checks that an uploader which
 * defines no preflight of its own accepts a build. Errors are created directly and only their
 * messages are compared, so no network or storage is involved.
 */
#include "TarvoCore/Services/ReleasePublisher/ReleaseError.hpp"
#include "TarvoCore/Services/AppRepository/AppRepositoryError.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseRepositoryError.hpp"
#include "TarvoCore/Services/ReleaseUploader/ReleaseUploaderProtocol.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"

#include <gtest/gtest.h>

using namespace tarvo;

TEST(ReleaseError, TextsCarryTheirPayloads) {
    EXPECT_STREQ(
        ReleaseError::duplicateVersion(42).what(),
        "A release with bundle version 42 already exists. Increment your bundle version before releasing.");
    // The largest 64-bit value must print with all its 19 digits, which would fail if the version
    // were narrowed on its way into the text.
    EXPECT_STREQ(
        ReleaseError::duplicateVersion(INT64_MAX).what(),
        "A release with bundle version 9223372036854775807 already exists. Increment your bundle version "
        "before releasing.");
    // An empty identifier is put in as it is, leaving nothing between "for" and the full stop.
    EXPECT_STREQ(ReleaseError::missingSigningKey("").what(),
                 "No EdDSA signing key found for . Configure one in `Sparkle` settings.");
    EXPECT_STREQ(ReleaseError::missingSigningKey("com.example.app").what(),
                 "No EdDSA signing key found for com.example.app. Configure one in `Sparkle` settings.");
    EXPECT_STREQ(ReleaseError::inProgress().what(), "Another release is already in progress.");
    // The version can also be read back as a number, without parsing the message.
    EXPECT_EQ(ReleaseError::duplicateVersion(7).bundleVersion(), 7);
}

// The local uploader overrides upload alone, so the preflight called is the inherited one. Its
// upload throws, so a default preflight that tried to upload would fail the test.
TEST(ReleaseUploaderProtocol, AnUploaderWithoutItsOwnCheckAcceptsEveryBuild) {
    struct Uploader : ReleaseUploaderProtocol {
        UploadResult upload(const std::filesystem::path&, const BundleInfo&, const std::string&,
                            const ReleaseConfiguration&) override {
            throw std::logic_error("not used");
        }
    } uploader;
    EXPECT_NO_THROW(uploader.preflightCheck(BundleInfo{.url = Url::fromFilePath("/Apps/My.app", true)}));
}

TEST(PipelineErrors, TextsOfTheRepositoryAndStorageErrors) {
    // The network errors take this exception and append its message to their own prefix.
    const std::runtime_error cause("timed out");
    // Parsed from lower case, while the expected text below has it in upper case, the form in
    // which the error prints an id.
    const Uuid id = *Uuid::parse("0b7a4d8e-2c3f-4a5b-8d6e-7f8091a2b3c4");
    struct Case {
        // A string rather than a pointer: each error in the table is a temporary, and the text
        // from what() would not outlive it.
        std::string text;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {ReleaseRepositoryError::releaseNotFound(45, "1.2.3").what(), "Release not found: 1.2.3 (45)"},
             {ReleaseRepositoryError::networkError(cause).what(), "Network error: timed out"},
             {ReleaseRepositoryError::parseError("Failed to encode appcast XML").what(),
              "Parse error: Failed to encode appcast XML"},
             {AppRepositoryError::appNotFound(id).what(),
              "App not found: 0B7A4D8E-2C3F-4A5B-8D6E-7F8091A2B3C4"},
             {AppRepositoryError::networkError(cause).what(), "Network error: timed out"},
             {AppRepositoryError::storageError("App not found: com.example").what(),
              "Storage error: App not found: com.example"},
             {AppcastStorageError::copyFailed("x").what(), "Copy failed: x"},
             {AppcastStorageError::deleteFailed("x").what(), "Delete failed: x"},
             {AppcastStorageError::directoryCreationFailed("x").what(), "Failed to create directory: x"},
             {AppcastStorageError::downloadFailed("x").what(), "Download failed: x"},
             {AppcastStorageError::fileNotFound(Url::fromFilePath("/tmp/My App.dmg")).what(),
              "File not found: /tmp/My App.dmg"},
             {AppcastStorageError::uploadFailed("Failed to encode appcast XML").what(),
              "Upload failed: Failed to encode appcast XML"},
         }) {
        EXPECT_EQ(c.text, c.expected);
    }
}
