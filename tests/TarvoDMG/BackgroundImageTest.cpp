#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoDMG/DMGBackgroundImage.hpp"
#include "TarvoDMG/ImageCreatorError.hpp"

#include "GuiApplication.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include <algorithm>

using namespace tarvo;
namespace fs = std::filesystem;

namespace {

QImage load(const fs::path& path) {
    QImageReader reader(QString::fromStdString(path.string()));
    return reader.read();
}

double pixelsPerInch(int dotsPerMeter) { return dotsPerMeter * 0.0254; }

/// The darkest grey level in the rows of a band given in points (two pixels per point).
int darkest(const QImage& image, double fromY, double toY) {
    int level = 255;
    for (int y = int(fromY * 2); y < int(toY * 2); ++y)
        for (int x = 0; x < image.width(); ++x)
            level = std::min(level, qGray(image.pixel(x, y)));
    return level;
}

} // namespace

TEST(DMGBackgroundImage, RendersAtTwiceThePointSizeDeclaredAt144PixelsPerInch) {
    test::ensureGuiApplication();
    const fs::path file = DMGBackgroundImage::create(600, 400, std::nullopt, false);
    EXPECT_EQ(file.parent_path(), TemporaryDirectory::path());
    const std::string name = file.filename().string();
    ASSERT_EQ(name.size(), std::string("background-.png").size() + 36) << name;
    EXPECT_EQ(name.substr(0, 11), "background-");
    EXPECT_EQ(Uuid::parse(name.substr(11, 36))->toString(), name.substr(11, 36));

    const QImage image = load(file);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 1200);
    EXPECT_EQ(image.height(), 800);
    EXPECT_NEAR(pixelsPerInch(image.dotsPerMeterX()), 144, 0.05);
    EXPECT_NEAR(pixelsPerInch(image.dotsPerMeterY()), 144, 0.05);
    EXPECT_NEAR(image.width() * 72 / pixelsPerInch(image.dotsPerMeterX()), 600, 0.5);

    // White at the top, a light grey at the bottom, the black arrow at (300, 184).
    EXPECT_EQ(qGray(image.pixel(4, 0)), 255);
    EXPECT_NEAR(qGray(image.pixel(4, 799)), 178, 3);
    EXPECT_EQ(qGray(image.pixel(600, 368)), 0);

    EXPECT_NE(DMGBackgroundImage::create(600, 400, std::nullopt, false), file) << "each call its own file";
}

TEST(DMGBackgroundImage, WatermarkLineOnlyWhenAsked) {
    test::ensureGuiApplication();
    const QImage plain = load(DMGBackgroundImage::create(600, 400, std::nullopt, false));
    const QImage marked = load(DMGBackgroundImage::create(600, 400, std::nullopt, true));
    const double bottom = 400 - 64, line = 20;

    // Without the watermark the black instruction is the bottom line, 64 points above the edge.
    EXPECT_LT(darkest(plain, bottom - line, bottom), 40);
    EXPECT_EQ(darkest(plain, bottom, 400), darkest(plain, 399, 400)) << "nothing below the text block";
    // With it the bottom line is the grey watermark and the black instruction stands above it.
    const int watermark = darkest(marked, bottom - line, bottom);
    EXPECT_GT(watermark, 120);
    EXPECT_LT(watermark, 200);
    EXPECT_LT(darkest(marked, bottom - 2 * line - 16, bottom - line), 40);
    EXPECT_EQ(darkest(marked, bottom, 400), darkest(plain, bottom, 400));
}

TEST(DMGBackgroundImage, TextLinesNameTheAppInItsOwnWeight) {
    using Run = DMGBackgroundImage::TextRun;
    using Weight = Run::Weight;
    using Lines = std::vector<DMGBackgroundImage::TextLine>;
    EXPECT_EQ(DMGBackgroundImage::textLines(std::string("Example"), false),
              (Lines{{{"Drag ", Weight::medium, 0.4},
                      {"Example", Weight::semibold, 0},
                      {" to Applications to install", Weight::medium, 0.4}}}));
    EXPECT_EQ(DMGBackgroundImage::textLines(std::nullopt, true),
              (Lines{{{"Drag to Applications to install", Weight::medium, 0}},
                     {{"Built with tarvo.example", Weight::medium, 0.6}}}));
    // A name that looks like a format or a translation key is drawn as it is.
    EXPECT_EQ(DMGBackgroundImage::textLines(std::string("%@ {0}"), false).front().at(1).text, "%@ {0}");

    test::ensureGuiApplication();
    const QImage named =
        load(DMGBackgroundImage::create(600, 400, std::string("A Rather Long App Name"), false));
    const QImage plain = load(DMGBackgroundImage::create(600, 400, std::nullopt, false));
    // The named line is wider: its text reaches further to the left of the centre.
    auto leftmostInk = [](const QImage& image) {
        for (int x = 0; x < image.width(); ++x)
            for (int y = 2 * (400 - 64 - 20); y < 2 * (400 - 64); ++y)
                if (qGray(image.pixel(x, y)) < 120)
                    return x;
        return image.width();
    };
    EXPECT_LT(leftmostInk(named), leftmostInk(plain));
    EXPECT_EQ(named.width(), 1200);
}

TEST(DMGBackgroundImage, PictureIsHandedOutAndWriteFailuresKeepTheirCause) {
    test::ensureGuiApplication();
    const fs::path file = DMGBackgroundImage::create(600, 400, std::nullopt, false);
    TemporaryDirectory::removeNow();
    EXPECT_TRUE(fs::exists(file)) << "the caller owns the picture: it outlives the temporary folder";
    fs::remove(file);

    // The temporary folder gone under the running process: the write fails with the file system's
    // own reason, not a generic I/O error.
    fs::remove_all(TemporaryDirectory::path());
    try {
        DMGBackgroundImage::create(600, 400, std::nullopt, false);
        ADD_FAILURE() << "no folder to write to";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory) << error.what();
    }
    TemporaryDirectory::removeNow();
}
