#include "TarvoDMG/ImageDensity.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

using namespace tarvo;

namespace {

std::string encoded(const char* format) {
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, format).write(image));
    return bytes.toStdString();
}

QImage decoded(const ImageDensity::Bytes& bytes) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    return QImageReader(&buffer).read();
}

} // namespace

TEST(ImageDensity, DeclaredResolutionReadsBack) {
    const std::string png = encoded("png"), jpeg = encoded("jpeg");
    auto text = [](const std::optional<ImageDensity::Bytes>& bytes) {
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    };
    // 144.78 ppi is exactly 57 per centimetre but not a whole number per inch.
    const struct {
        const char* name;
        std::optional<ImageDensity::Bytes> bytes;
        double ppiX, ppiY;
    } cases[] = {
        {"png", ImageDensity::png(png, 144, 300), 144, 300},
        {"png declared twice", ImageDensity::png(text(ImageDensity::png(png, 10, 10)), 144, 144), 144, 144},
        {"jpeg", ImageDensity::jpeg(jpeg, 144, 72), 144, 72},
        {"jpeg per centimetre", ImageDensity::jpeg(jpeg, 144.78, 144.78), 144.78, 144.78},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.bytes) << c.name;
        const QImage image = decoded(*c.bytes);
        ASSERT_FALSE(image.isNull()) << c.name;
        EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, c.ppiX, 0.05) << c.name;
        EXPECT_NEAR(image.dotsPerMeterY() * 0.0254, c.ppiY, 0.05) << c.name;
    }
    EXPECT_EQ((*ImageDensity::jpeg(jpeg, 144.78, 144.78))[2 + 11], 2) << "per centimetre came nearer";
}

TEST(ImageDensity, RefusesWhatItCannotRewrite) {
    const std::string png = encoded("png"), jpeg = encoded("jpeg");
    const struct {
        const char* name;
        std::optional<ImageDensity::Bytes> bytes;
    } cases[] = {
        {"png cut short", ImageDensity::png(png.substr(0, png.size() - 5), 144, 144)},
        {"png without its end", ImageDensity::png(png.substr(0, png.size() - 12), 144, 144)},
        {"png chunk longer than the file",
         ImageDensity::png(png.substr(0, 8) + "\x7f\xff\xff\xffIHDR", 144, 144)},
        {"png not starting with its header", ImageDensity::png(png.substr(0, 8) + png.substr(33), 144, 144)},
        {"png resolution of zero", ImageDensity::png(png, 0, 144)},
        {"not a png", ImageDensity::png(jpeg, 144, 144)},
        {"jpeg without scan", ImageDensity::jpeg(jpeg.substr(0, 40), 144, 144)},
        {"jpeg segment past the end",
         ImageDensity::jpeg(std::string("\xff\xd8\xff\xe1\xff\xff", 6), 144, 144)},
        {"jpeg density beyond 16 bits", ImageDensity::jpeg(jpeg, 200000, 144)},
        {"not a jpeg", ImageDensity::jpeg(png, 144, 144)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(c.bytes) << c.name;
}
