#include "TarvoDMG/DMGBackgroundTemplate.hpp"
#include "TarvoDMG/ImageCreatorError.hpp"

#include "GuiApplication.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <limits>

using namespace tarvo;

TEST(DMGBackgroundTemplate, LayoutFollowsTheConfiguration) {
    DMGConfiguration c = DMGConfiguration::defaultConfiguration();
    auto plan = DMGBackgroundTemplate::layout(c);
    EXPECT_EQ(plan.verticalLines.back(), 600);
    EXPECT_EQ(plan.verticalLines.size(), 31u);
    EXPECT_EQ(plan.horizontalLines.back(), 400);
    EXPECT_EQ(plan.app.coordinates, "center 150, 174 \u00B7 100 \u00D7 100 pt");
    EXPECT_EQ(plan.app.label, std::nullopt);
    EXPECT_EQ(plan.applications.label, "Applications");
    EXPECT_EQ(plan.arrowX, 300);
    EXPECT_EQ(plan.note,
              (std::vector<std::string>{"DMG BACKGROUND TEMPLATE",
                                        "window 600 \u00D7 400 pt \u00B7 export 1200 \u00D7 800 px (@2x)",
                                        "tarvo config set release dmg-background <your-file>"}));

    c.windowWidth = 610;
    c.iconSize = 128;
    plan = DMGBackgroundTemplate::layout(c);
    EXPECT_EQ(plan.verticalLines.back(), 600) << "no line at 610";
    EXPECT_EQ(plan.app.size, 128);
    EXPECT_DOUBLE_EQ(plan.app.cornerRadius, 28.16);
    EXPECT_EQ(plan.app.labelCenterY - plan.app.centerY, 82);
    EXPECT_EQ(plan.applications.coordinatesCenterY, 174 - 64 - 12);
}

TEST(DMGBackgroundTemplate, RendersTheBlueprintAtTwiceTheWindow) {
    test::ensureGuiApplication();
    const auto png = DMGBackgroundTemplate::create(DMGConfiguration::defaultConfiguration());
    QImage image;
    ASSERT_TRUE(image.loadFromData(png.data(), int(png.size()), "png"));
    EXPECT_EQ(image.width(), 1200);
    EXPECT_EQ(image.height(), 800);
    EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, 144, 0.05);
    // Plain blueprint blue between grid lines; a lighter crosshair at the app's centre.
    const QColor sheet = image.pixelColor(2 * 10, 2 * 10);
    EXPECT_NEAR(sheet.blueF(), 0.5, 0.01);
    EXPECT_NEAR(sheet.redF(), 0.09, 0.01);
    EXPECT_GT(image.pixelColor(2 * 150, 2 * 174 + 1).redF(), 0.5);
}

TEST(DMGBackgroundTemplate, HugeWindowIsRefusedNotDrawn) {
    test::ensureGuiApplication();
    DMGConfiguration c = DMGConfiguration::defaultConfiguration();
    c.windowWidth = std::numeric_limits<std::int64_t>::max();
    c.windowHeight = 4'000'000'000'000;
    const auto plan = DMGBackgroundTemplate::layout(c);
    EXPECT_LE(plan.verticalLines.size(), 1000u) << "the grid stops where drawing does";
    EXPECT_EQ(plan.note[1], "window 9223372036854775808 \u00D7 4000000000000 pt \u00B7 export "
                            "18446744073709551616 \u00D7 8000000000000 px (@2x)");
    EXPECT_THROW(DMGBackgroundTemplate::create(c), ImageCreatorError);
}

TEST(DMGBackgroundTemplate, WithoutAGuiApplicationItFailsInsteadOfCrashing) {
    if (QGuiApplication::instance())
        GTEST_SKIP() << "another test in this process made one";
    EXPECT_THROW(DMGBackgroundTemplate::create(DMGConfiguration::defaultConfiguration()), ImageCreatorError);
}
