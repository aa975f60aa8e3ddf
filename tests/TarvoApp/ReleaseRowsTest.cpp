/*
 * Checks the functions that turn raw values into what the release rows show, without widgets or an
 * event loop. The feed and key rows compare a declared text with the app's own, the notarization
 * row maps an assessment to its wording, symbol and colour, and the size functions give a byte
 * text, a badge and an unsigned difference. The size texts follow the default QLocale, so that
 * test sets one and puts the old one back.
 */
#include "TarvoApp/Release/ReleaseRows.hpp"
#include "TarvoApp/Release/FileSizeComparison.hpp"

#include "TarvoCore/Extensions/ServiceURL.hpp"

#include <gmock/gmock.h>

#include <QLocale>

#include <limits>

using namespace tarvo;
using Look = CheckedValue::Look;

TEST(ReleaseRows, FeedURLAndPublicKeyCompareTheExactText) {
    const App app = App::mock();
    const std::string appcast = app.appcastURL().text();
    ASSERT_EQ(appcast.rfind("https://", 0), 0u);
    // The assertion above fixes the prefix at eight characters, so index 8 is the first letter of
    // the host. Another case there, or the default port 443 put before the next slash, names the
    // same server, yet the text differs and must not match.
    std::string upper = appcast;
    upper[8] = static_cast<char>(std::toupper(upper[8]));
    std::string withPort = appcast;
    withPort.insert(withPort.find('/', 8), ":443");

    struct FeedCase {
        std::optional<std::string> feed;
        bool hasApp;
        CheckedValue expected;
    };
    // Without an app there is nothing to compare with: the look is pending and even a declared
    // feed is not passed on.
    const std::vector<FeedCase> feeds{
        {appcast, false, {Look::pending, std::nullopt}},
        {std::nullopt, true, {Look::mismatch, std::nullopt}},
        {appcast, true, {Look::match, appcast}},
        {upper, true, {Look::mismatch, upper}},
        {appcast + "/", true, {Look::mismatch, appcast + "/"}},
        {withPort, true, {Look::mismatch, withPort}},
        {appcast + "?x=1", true, {Look::mismatch, appcast + "?x=1"}},
    };
    for (const FeedCase& c : feeds) {
        std::optional<Url> url = c.feed ? Url::parse(*c.feed) : std::nullopt;
        // A text that failed to parse would be tested as a bundle without a feed, so parsing is
        // checked first.
        ASSERT_EQ(url.has_value(), c.feed.has_value());
        EXPECT_EQ(feedURLRow(url, c.hasApp ? std::optional<App>(app) : std::nullopt), c.expected)
            << c.feed.value_or("none");
    }

    const std::string key = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
    struct KeyCase {
        std::optional<std::string> declared;
        std::string publicKey;
        Look look;
    };
    // A trailing space, a line break or one letter in another case is a mismatch. The last row
    // spells é once as the single code point U+00E9 and once as e plus U+0301; the bytes differ,
    // but the look is a match.
    const std::vector<KeyCase> keys{
        {std::nullopt, key, Look::mismatch},
        {key, key, Look::match},
        {key + " ", key, Look::mismatch},
        {key + "\n", key, Look::mismatch},
        {"11QYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", key, Look::mismatch},
        {"Cl\xC3\xA9", "Cle\xCC\x81", Look::match}, // canonically equivalent spellings
    };
    for (const KeyCase& c : keys) {
        CheckedValue value = publicKeyRow(c.declared, c.publicKey);
        EXPECT_EQ(value.look, c.look) << c.declared.value_or("none");
        EXPECT_EQ(value.declared, c.declared);
    }
}

TEST(ReleaseRows, NotarizationTextsPerAssessment) {
    EXPECT_FALSE(notarizationRow(std::nullopt));
    auto will = notarizationRow(NotarizationAssessment::willNotarize);
    EXPECT_EQ(will->text, "Will be notarized");
    EXPECT_EQ(will->symbol, "checkmark.circle.fill");
    EXPECT_EQ(will->explanation, "This app will be notarized with Apple during the release process.");
    auto already = notarizationRow(NotarizationAssessment::alreadyNotarized);
    EXPECT_EQ(already->text, "Notarized");
    EXPECT_EQ(already->colour, "green");
    EXPECT_EQ(already->explanation, "This binary already has a valid notarization ticket stapled.");
    EXPECT_FALSE(already->isMarkdown);
    auto not_ = notarizationRow(NotarizationAssessment::notNotarized);
    EXPECT_EQ(not_->text, "Not notarized");
    EXPECT_EQ(not_->symbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(not_->colour, "orange");
    // The flag goes with the text below, which holds a bold name and a link; the explanation of a
    // stapled ticket is plain.
    EXPECT_TRUE(not_->isMarkdown);
    EXPECT_EQ(
        not_->explanation,
        "This binary is not notarized. Users will see a Gatekeeper warning when opening this app.\n\nTo "
        "enable automatic notarization, set up a **Notarization Keychain Profile** in your release "
        "settings. [Learn more](" +
            ServiceURL::help::codesigning().text() + ")");
}

TEST(FileSizeComparison, BadgeAndDifference) {
    using Badge = SizeComparison::Badge;
    // A default-constructed QLocale copies the current default. That default is process-wide, so
    // it is restored at the end for the tests that follow.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Units are decimal: 10,000,000 bytes read as 10 MB, and 12,000,000 - 10,000,000 leaves
    // 2,000,000, shown as 2 MB.
    SizeComparison smaller = compareFileSizes(10'000'000, 12'000'000);
    EXPECT_EQ(smaller.size, "10 MB");
    EXPECT_EQ(smaller.badge, Badge::smaller);
    EXPECT_EQ(smaller.difference, 2'000'000u);
    EXPECT_EQ(smaller.differenceText, "2 MB");
    EXPECT_EQ(smaller.popoverTail, " smaller than the previous release.");
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    for (const Case& c :
         std::vector<Case>{{1, "1 byte"}, {999, "999 bytes"}, {12'345'678, "12.3 MB"}, {-5, "-5 bytes"}})
        EXPECT_EQ(byteCountText(c.bytes), c.text) << c.bytes;

    SizeComparison larger = compareFileSizes(12'000'001, 12'000'000);
    EXPECT_EQ(larger.badge, Badge::larger); // one byte is enough
    EXPECT_EQ(larger.difference, 1u);
    EXPECT_EQ(larger.popoverTail, " larger than the previous release.");

    EXPECT_EQ(compareFileSizes(5, 5).badge, Badge::none);
    EXPECT_EQ(compareFileSizes(5, std::nullopt).badge, Badge::none);
    EXPECT_EQ(compareFileSizes(0, std::nullopt).size, "Zero KB");

    // Sizes come from a service or an appcast: the extremes must not overflow.
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    // 2^63 - 1 minus -2^63 is 2^64 - 1, which no signed 64-bit number can hold but an unsigned one
    // just can.
    SizeComparison extreme = compareFileSizes(highest, lowest);
    EXPECT_EQ(extreme.badge, Badge::larger);
    EXPECT_EQ(extreme.difference, std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(extreme.differenceText.isEmpty());
    EXPECT_EQ(compareFileSizes(-5, 3).difference, 8u);
    QLocale::setDefault(previous);
}
