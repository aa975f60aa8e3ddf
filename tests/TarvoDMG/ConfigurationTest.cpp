#include "Platform/Json.hpp"
#include "TarvoDMG/DMGConfiguration.hpp"
#include "TarvoDMG/DMGCreationError.hpp"

#include <gtest/gtest.h>

using namespace tarvo;

TEST(DMGConfiguration, DefaultAndItsJson) {
    const DMGConfiguration d = DMGConfiguration::defaultConfiguration();
    EXPECT_EQ(d.windowPointSize(), (SizeF{600, 400}));
    const Json json = d;
    EXPECT_EQ(json, Json::parse(R"({"windowWidth":600,"windowHeight":400,"windowX":200,"windowY":120,
        "iconSize":100,"textSize":12,"appIconX":150,"appIconY":174,"applicationsLinkX":450,
        "applicationsLinkY":174})"));
    EXPECT_EQ(DMGConfiguration::fromJson(json), d);

    DMGConfiguration copy = d;
    copy.backgroundImage = Url::fromFilePath("/tmp/art.png");
    copy.volumeName = "My App";
    EXPECT_NE(copy, DMGConfiguration::defaultConfiguration());
    const Json withOptionals = copy;
    EXPECT_EQ(withOptionals.at("backgroundImage"), "file:///tmp/art.png");
    EXPECT_EQ(DMGConfiguration::fromJson(withOptionals), copy);
}

TEST(DMGConfiguration, DecodingNeedsEveryNumberAndTakesNullAsAbsent) {
    Json json = DMGConfiguration::defaultConfiguration();
    json["volumeName"] = nullptr;
    json["unknown"] = "ignored";
    EXPECT_EQ(DMGConfiguration::fromJson(json).volumeName, std::nullopt);

    Json missing = json;
    missing.erase("textSize");
    EXPECT_THROW(DMGConfiguration::fromJson(missing), DecodingError);
    Json wrongType = json;
    wrongType["iconSize"] = "100";
    EXPECT_THROW(DMGConfiguration::fromJson(wrongType), DecodingError);
    Json fraction = json;
    fraction["windowX"] = 1.5;
    EXPECT_THROW(DMGConfiguration::fromJson(fraction), DecodingError);
}

TEST(DMGCreationError, Texts) {
    const SizeF window{600, 400};
    const struct {
        DMGCreationError error;
        DMGCreationError::Kind kind;
        std::string text;
    } cases[] = {
        {DMGCreationError::appNotFound("/x/A.app"), DMGCreationError::Kind::appNotFound,
         "Application not found at /x/A.app"},
        {DMGCreationError::invalidApp("Expected .app bundle, got .zip"), DMGCreationError::Kind::invalidApp,
         "Invalid application bundle: Expected .app bundle, got .zip"},
        {DMGCreationError::commandFailed("hdiutil create", 1, "No output"),
         DMGCreationError::Kind::commandFailed, "hdiutil create failed (exit code 1): No output"},
        {DMGCreationError::mountFailed("why"), DMGCreationError::Kind::mountFailed,
         "Failed to mount DMG: why"},
        {DMGCreationError::aliasBuildFailed("why"), DMGCreationError::Kind::aliasBuildFailed,
         "Failed to build Carbon alias data: why"},
        {DMGCreationError::finderStoreWriteFailed("why"), DMGCreationError::Kind::finderStoreWriteFailed,
         "Failed to write .DS_Store: why"},
        {DMGCreationError::invalidBackgroundImage("/b.png"), DMGCreationError::Kind::invalidBackgroundImage,
         "Cannot read background image at /b.png. Provide a PNG, JPG, or TIFF file."},
        {DMGCreationError::backgroundAspectMismatch("/b.png", {1199.9, 700}, window),
         DMGCreationError::Kind::backgroundAspectMismatch,
         "The background image at /b.png is 1199x700 px, which doesn't match the 600x400 DMG window. Export "
         "it "
         "at 1200x800 (@2x, recommended) or 600x400. Cropping or letterboxing is a design decision, so Tarvo "
         "won't do it for you."},
        {DMGCreationError::backgroundTooSmall("/b.png", {300, 200}, {600.5, 400}),
         DMGCreationError::Kind::backgroundTooSmall,
         "The background image at /b.png is 300x200 px, too small for the 600x400 DMG window. Export it at "
         "1201x800 (@2x, recommended) or at least 600x400."},
        {DMGCreationError::backgroundNormalizationFailed("/b.png"),
         DMGCreationError::Kind::backgroundNormalizationFailed,
         "Could not prepare the background image at /b.png. Export it as PNG and try again."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(std::string(c.error.what()), c.text);
    }
    const std::string permission =
        "macOS denied permission while building the DMG (Operation not permitted).\n\nCommon causes:\n"
        "  \u2022 The app or terminal running this lacks \"App Management\" permission.\n"
        "    Grant it in System Settings \u2192 Privacy & Security \u2192 App Management.\n"
        "  \u2022 A volume with the same name is already mounted in /Volumes. Eject it in Finder.\n"
        "  \u2022 The .app being packaged is currently running. Quit it and retry.";
    auto a = DMGCreationError::operationNotPermitted("hdiutil create", "x");
    auto b = DMGCreationError::operationNotPermitted("hdiutil attach", "y");
    EXPECT_EQ(std::string(a.what()), permission);
    EXPECT_EQ(std::string(b.what()), permission);
    EXPECT_EQ(b.command(), "hdiutil attach");
}
