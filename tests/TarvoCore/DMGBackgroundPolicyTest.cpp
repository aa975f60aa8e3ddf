/*
 * Checks the two choices DMGBackgroundPolicy makes for a disk image, which picture lies behind it
 * and whether it carries a watermark. Both tests walk a table of inputs and expected results, in
 * which a value requested for the run comes before the stored one and a default applies when
 * neither is given.
 */
#include "TarvoCore/Services/DMGBackgroundPolicy.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(DMGBackgroundPolicy, ChoosesRequestedThenStoredPictureOnlyForDiskImages) {
    const Url requested = Url::constant("file:///run/requested.png");
    const Url stored = Url::constant("file:///settings/stored.png");
    const Url missing = Url::constant("file:///nowhere/at/all.png");
    using Outcome = DMGBackgroundPolicy::Outcome;
    // Generated is the outcome both when no picture is given and when disk images are off, even if
    // pictures were passed in.
    const Outcome generated{Outcome::Generated{}};
    struct Case {
        std::optional<Url> requested;
        std::optional<Url> stored;
        bool dmgEnabled;
        Outcome expected;
    };
    const Case cases[] = {
        {requested, stored, false, generated},
        {requested, std::nullopt, false, generated},
        {requested, stored, true, {Outcome::Custom{requested}}},
        {std::nullopt, stored, true, {Outcome::Custom{stored}}},
        {std::nullopt, std::nullopt, true, generated},
        {missing, std::nullopt, true, {Outcome::Custom{missing}}}, // checked only when the image is built
    };
    for (const auto& c : cases) {
        const auto outcome = DMGBackgroundPolicy::resolve(c.requested, c.stored, c.dmgEnabled);
        EXPECT_EQ(outcome, c.expected) << (c.requested ? c.requested->text() : "-") << " "
                                       << (c.stored ? c.stored->text() : "-") << " " << c.dmgEnabled;
    }
    // customURL gives the picture of a Custom outcome and nothing for a Generated one.
    EXPECT_EQ(DMGBackgroundPolicy::resolve(std::nullopt, stored, true).customURL(), stored);
    EXPECT_EQ(generated.customURL(), std::nullopt);
}

TEST(DMGBackgroundPolicy, WatermarkFollowsRunThenStoredPreference) {
    struct Case {
        std::optional<bool> requested;
        std::optional<bool> stored;
        bool expected;
    };
    // An explicit false in the request is an answer, not a gap: it overrides a stored true. Only
    // an absent request falls through to the stored value, and two absent values give false.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {std::nullopt, true, true},
        {std::nullopt, false, false},
        {false, true, false},
        {true, false, true},
        {true, std::nullopt, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DMGBackgroundPolicy::watermark(c.requested, c.stored), c.expected)
            << c.requested.value_or(-1) << " " << c.stored.value_or(-1);
}

} // namespace
} // namespace tarvo
