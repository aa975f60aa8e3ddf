#include "TarvoCore/Services/ReleasePublisher/ReleaseError.hpp"
#include "TarvoCore/Services/ReleaseUploader/ReleaseUploaderProtocol.hpp"

#include <gtest/gtest.h>

using namespace tarvo;

TEST(ReleaseError, TextsCarryTheirPayloads) {
    EXPECT_STREQ(ReleaseError::duplicateVersion(42).what(),
                 "A release with bundle version 42 already exists. Increment your bundle version before releasing.");
    EXPECT_STREQ(ReleaseError::duplicateVersion(INT64_MAX).what(),
                 "A release with bundle version 9223372036854775807 already exists. Increment your bundle version "
                 "before releasing.");
    EXPECT_STREQ(ReleaseError::missingSigningKey("").what(),
                 "No EdDSA signing key found for . Configure one in `Sparkle` settings.");
    EXPECT_STREQ(ReleaseError::missingSigningKey("com.example.app").what(),
                 "No EdDSA signing key found for com.example.app. Configure one in `Sparkle` settings.");
    EXPECT_STREQ(ReleaseError::inProgress().what(), "Another release is already in progress.");
    EXPECT_EQ(ReleaseError::duplicateVersion(7).bundleVersion(), 7);
}

TEST(ReleaseUploaderProtocol, AnUploaderWithoutItsOwnCheckAcceptsEveryBuild) {
    struct Uploader : ReleaseUploaderProtocol {
        UploadResult upload(const std::filesystem::path&, const BundleInfo&, const std::string&,
                            const ReleaseConfiguration&) override {
            throw std::logic_error("not used");
        }
    } uploader;
    EXPECT_NO_THROW(uploader.preflightCheck(BundleInfo{.url = Url::fromFilePath("/Apps/My.app", true)}));
}
