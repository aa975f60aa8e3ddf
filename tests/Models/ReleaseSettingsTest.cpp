/*
 * Checks how release settings are built, stored as JSON and turned into a notarization policy and
 * a package format, along with two error texts and the rule for when a release needs confirmation.
 * The disk image choice has to be stated when settings are made in code, yet it falls back to true
 * when stored JSON lacks it. Most tests copy settings() and change single fields.
 */
#include "Models/ReleaseSettings.hpp"
#include "Models/NotarizationAssessment.hpp"
#include "Models/TarvoError.hpp"

#include "Samples.hpp"

#include <gtest/gtest.h>

#include <type_traits>

namespace tarvo {
namespace {

// Disk images are on, and the watermark and background choices are left unset.
ReleaseSettings settings() {
    return ReleaseSettings{
        {"ABC", "Developer ID Application: Jane (T1)", "T1"}, "notary", true, std::nullopt, std::nullopt};
}

// Whether the record can be made without saying whether releases are disk images.
template <class T>
concept BuildsWithoutTheDmgChoice = requires {
    T{.codesignIdentity = {}, .keychainProfile = ""};
};

TEST(ReleaseSettings, ConstructionHasNoDefaultForTheDmgChoice) {
    // Both assertions act at compile time: giving dmgEnabled a default initialiser would let the
    // concept hold and stop the build.
    static_assert(!BuildsWithoutTheDmgChoice<ReleaseSettings>);
    static_assert(!std::is_default_constructible_v<ReleaseSettings>);
    for (bool dmgEnabled : {false, true}) {
        ReleaseSettings given{.codesignIdentity = {}, .keychainProfile = "", .dmgEnabled = dmgEnabled};
        EXPECT_EQ(given.dmgEnabled, dmgEnabled);
        EXPECT_EQ(given.packageFormat(false, std::nullopt).fileExtension(), dmgEnabled ? "dmg" : "zip");
        given.dmgEnabled = !dmgEnabled;
        EXPECT_NE(given.dmgEnabled, dmgEnabled);
    }
}

TEST(ReleaseSettings, CodingWithTheDmgDefaultOnDecodingOnly) {
    const auto bare = settings();
    const auto encoded = json::encode(bare);
    // The identity is one nested member, and the two unset optionals add no key.
    EXPECT_EQ(encoded.size(), 3u);
    EXPECT_TRUE(encoded.contains("codesignIdentity") && encoded.contains("keychainProfile") &&
                encoded.contains("dmgEnabled"));
    EXPECT_EQ(json::decode<ReleaseSettings>(encoded), bare);

    // Starts from false on purpose: a true after decoding can then only come from the default, for
    // a missing key as well as for null.
    auto disabled = bare;
    disabled.dmgEnabled = false;
    EXPECT_FALSE(json::decode<ReleaseSettings>(json::encode(disabled)).dmgEnabled);
    EXPECT_TRUE(
        json::decode<ReleaseSettings>(test::without(json::encode(disabled), "dmgEnabled")).dmgEnabled);
    EXPECT_TRUE(
        json::decode<ReleaseSettings>(test::with(json::encode(disabled), "dmgEnabled", nullptr)).dmgEnabled);

    auto full = bare;
    full.showWatermark = false;
    full.dmgBackgroundURL = test::url("file:///Users/jane/Background%20Art.png");
    // An empty profile is a real value that is written and read back; only a missing key is an
    // error, as checked below.
    full.keychainProfile = "";
    const auto fullEncoded = json::encode(full);
    EXPECT_EQ(fullEncoded["showWatermark"], false);
    EXPECT_EQ(fullEncoded["keychainProfile"], "");
    EXPECT_EQ(json::decode<ReleaseSettings>(fullEncoded), full);

    EXPECT_EQ(test::decodingError<ReleaseSettings>(test::without(encoded, "keychainProfile")).kind(),
              DecodingError::Kind::keyNotFound);
    EXPECT_EQ(test::decodingError<ReleaseSettings>(test::with(encoded, "dmgEnabled", "yes")).kind(),
              DecodingError::Kind::typeMismatch);
    // Empty text is not taken as an absent background: the key may be missing, but when it holds
    // text, that text must form a URL.
    EXPECT_EQ(test::decodingError<ReleaseSettings>(test::with(encoded, "dmgBackgroundURL", "")).kind(),
              DecodingError::Kind::dataCorrupted);
}

TEST(ReleaseSettings, NotarizationPolicyFromTheProfile) {
    auto s = settings();
    s.keychainProfile = "";
    EXPECT_TRUE(s.notarizationPolicy().isSkip());
    // A single blank is not trimmed. Only a truly empty profile skips notarization, and the blank
    // is passed on unchanged as the profile name.
    s.keychainProfile = " ";
    const auto policy = s.notarizationPolicy();
    // Stops the test here on a skip policy, because std::get below would throw for the wrong
    // alternative.
    ASSERT_FALSE(policy.isSkip());
    const auto& credentials = std::get<NotarizationPolicy::Notarize>(policy.value).credentials;
    EXPECT_EQ(std::get<NotarizationCredentials::KeychainProfile>(credentials.value).name, " ");
}

TEST(ReleaseSettings, PackageFormatTakesOnlyItsArguments) {
    auto s = settings();
    // The stored values differ from the arguments passed next. With false and no background given,
    // the result must hold just those, so packageFormat does not fall back to the stored watermark
    // or image.
    s.dmgBackgroundURL = test::url("file:///stored.png");
    s.showWatermark = true;
    const auto dmg = s.packageFormat(false, std::nullopt);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(dmg, (PackageFormat{PackageFormat::Dmg{s.codesignIdentity, false, std::nullopt}}));
    EXPECT_EQ(dmg.fileExtension(), "dmg");
    const auto background = test::url("file:///given.png");
    EXPECT_EQ(s.packageFormat(true, background),
              (PackageFormat{PackageFormat::Dmg{s.codesignIdentity, true, background}}));
    // With disk images off, the same watermark and background arguments are accepted but have no
    // effect on the format.
    s.dmgEnabled = false;
    const auto zip = s.packageFormat(true, background);
    EXPECT_EQ(zip, PackageFormat{PackageFormat::Zip{}});
    EXPECT_EQ(zip.fileExtension(), "zip");
}

TEST(TarvoError, TextsAndAssessment) {
    EXPECT_STREQ(
        TarvoError(TarvoError::Kind::missingReleaseSettings).what(),
        "Tarvo is currently not properly setup for this project. Please go to settings and define a codesign "
        "identity and keychain profile and try again.");
    EXPECT_STREQ(
        TarvoError(TarvoError::Kind::archivedAppRequiresDMG).what(),
        "Xcode archives require DMG format to be enabled. Archives need to be exported and codesigned, which "
        "is only supported with DMG packaging. Please enable DMG in your release settings.");
    // Only an app that is not notarized and will not be calls for a confirmation.
    EXPECT_TRUE(requiresConfirmation(NotarizationAssessment::notNotarized));
    EXPECT_FALSE(requiresConfirmation(NotarizationAssessment::willNotarize));
    EXPECT_FALSE(requiresConfirmation(NotarizationAssessment::alreadyNotarized));
}

} // namespace
} // namespace tarvo
