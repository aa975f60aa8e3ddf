/*
 * Checks how DMGBackgroundNormalizer fits a picture to a window of 600 by 400 points. A picture
 * whose declared resolution already gives that size is used in place, one with enough pixels but
 * another resolution gets a copy with a new density, and the rest are refused with a
 * DMGCreationError. Helpers write pictures, patch PNG headers and compare files byte by byte,
 * which shows that the copies are not encoded again. Derived copies are made in the temporary
 * directory and from then on belong to the caller.
 */
#include "Platform/TemporaryDirectory.hpp"
#include "TarvoDMG/DMGBackgroundNormalizer.hpp"
#include "TarvoDMG/DMGCreationError.hpp"

#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace tarvo;
namespace fs = std::filesystem;

namespace {

// In points, not pixels. At two pixels per point it takes 1200 x 800 pixels to fill it sharply.
const SizeF window{600, 400};

// Image files declare whole dots per metre, so 144 pixels per inch becomes 5669 and reads back as
// about 143.99. The checks on point sizes need a tolerance for this.
int dotsPerMeter(double pixelsPerInch) { return int(std::lround(pixelsPerInch / 0.0254)); }

/// A picture of the size, declared at the resolution, in the format the name's extension gives.
fs::path picture(const test::TempDir& dir, const std::string& name, int width, int height, double ppi) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    // One pixel that differs from the rest; finding it again at the same place in a copy shows
    // that the picture was not scaled or shifted.
    image.setPixelColor(3, 4, Qt::red);
    image.setDotsPerMeterX(dotsPerMeter(ppi));
    image.setDotsPerMeterY(dotsPerMeter(ppi));
    const fs::path path = dir.path() / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
    return path;
}

// A file that cannot be read gives a null image with a width of 0, which then fails the size
// checks of the caller.
QImage load(const fs::path& path) { return QImageReader(QString::fromStdString(path.string())).read(); }

// The width in points at the declared resolution: 1200 pixels at 144 per inch give 600, at 72 per
// inch 1200.
double pointWidth(const QImage& image) { return image.width() * 72 / (image.dotsPerMeterX() * 0.0254); }

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

/// The offsets at which two files of the same length differ.
std::vector<std::size_t> differences(const std::string& a, const std::string& b) {
    // Compares only up to the shorter length, so a longer tail goes unreported. The tests check
    // the two sizes separately for this reason.
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            at.push_back(i);
    return at;
}

/// A 1200 x 800 photo-like JPEG as Qt writes it: a JFIF header declaring 72 pixels per inch.
std::string jpegAt72() {
    // The varied pixels give the file a good amount of compressed data, so a second encoding would
    // show up in many bytes. The declared 72 pixels per inch make the picture 1200 points wide,
    // which forces a derived copy.
    QImage image(1200, 800, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    image.setDotsPerMeterX(dotsPerMeter(72));
    image.setDotsPerMeterY(dotsPerMeter(72));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, "jpeg").write(image));
    return bytes.toStdString();
}

} // namespace

TEST(DMGBackgroundNormalizer, AcceptsOrDerivesByDeclaredResolution) {
    test::TempDir dir;
    using Kind = NormalizedBackground::Kind;
    // The kind follows from the size in points, pixels * 72 / ppi. For retina.png this is 1200 *
    // 72 / 144 = 600, which fits; scan.tiff comes to 288 and unscaled.png to 1200, so both get a
    // copy. The warning depends on the pixels instead: 600 x 400 fits the window but has only one
    // pixel per point.
    const struct {
        const char* name;
        int width, height;
        double ppi;
        Kind kind;
        bool warns;
    } cases[] = {
        {"retina.png", 1200, 800, 144, Kind::original, false},
        {"plain.png", 600, 400, 72, Kind::original, true},
        {"unscaled.png", 1200, 800, 72, Kind::derived, false},
        {"photo.jpeg", 1200, 800, 72, Kind::derived, false},
        {"scan.tiff", 1200, 800, 300, Kind::derived, false},
        {"slightlywide.png", 1201, 800, 72, Kind::derived, false},
        {"absurd.png", 600, 400, 20000, Kind::original, true}, // counts as 72
        {"tiny-ppi.png", 600, 400, 0.5, Kind::original, true}, // counts as 72
    };
    for (const auto& c : cases) {
        const fs::path source = picture(dir, c.name, c.width, c.height, c.ppi);
        const NormalizedBackground result = DMGBackgroundNormalizer::normalize(source, window);
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.pixelSize, (SizeF{double(c.width), double(c.height)})) << c.name;
        EXPECT_EQ(result.retinaWarning(window).has_value(), c.warns) << c.name;
        if (c.kind == Kind::original) {
            EXPECT_EQ(result.url, source) << c.name;
            // An original has no copy to look at; the checks below are for derived files only.
            continue;
        }
        EXPECT_EQ(result.url.parent_path(), TemporaryDirectory::path()) << c.name;
        EXPECT_EQ(result.url.filename().string().rfind("dmg-background-", 0), 0u) << c.name;
        EXPECT_EQ(result.url.extension(), source.extension()) << "the copy keeps the format";
        const QImage copy = load(result.url);
        // The pixel count stays and only the density changes: 1201 pixels over 600 points need
        // about 144.12 per inch, which is close enough to leave the height within one point of
        // 400.
        EXPECT_EQ(copy.width(), c.width) << c.name;
        EXPECT_NEAR(pointWidth(copy), 600, 1) << c.name;
        EXPECT_NEAR(copy.height() * 72 / (copy.dotsPerMeterY() * 0.0254), 400, 1) << c.name;
        // JPEG compression is lossy, so the single red pixel cannot be expected to come back
        // exactly.
        if (source.extension() != ".jpeg") {
            EXPECT_EQ(copy.pixelColor(3, 4), QColor(Qt::red)) << "no pixel is lost: " << c.name;
        }
        EXPECT_NEAR(pointWidth(load(source)), 72.0 * c.width / c.ppi, 1) << "the user's file is unchanged";
    }
}

TEST(DMGBackgroundNormalizer, RefusesWhatItCannotUseAsIs) {
    test::TempDir dir;
    const fs::path text = dir.write("notes.png", "not a picture");
    const fs::path wide = picture(dir, "wide.png", 1300, 800, 72);
    const fs::path small = picture(dir, "small.png", 300, 200, 72);
    // The wide picture has a ratio of 1.625 against the window's 1.5. The small one has the right
    // ratio but fewer pixels than the window has points. An empty message means that only the kind
    // is compared.
    const struct {
        fs::path file;
        DMGCreationError::Kind kind;
        std::string message;
    } cases[] = {
        {text, DMGCreationError::Kind::invalidBackgroundImage,
         DMGCreationError::invalidBackgroundImage(text).what()},
        {dir.path() / "missing.png", DMGCreationError::Kind::invalidBackgroundImage, ""},
        {wide, DMGCreationError::Kind::backgroundAspectMismatch,
         DMGCreationError::backgroundAspectMismatch(wide, {1300, 800}, window).what()},
        {small, DMGCreationError::Kind::backgroundTooSmall,
         DMGCreationError::backgroundTooSmall(small, {300, 200}, window).what()},
    };
    for (const auto& c : cases) {
        try {
            DMGBackgroundNormalizer::normalize(c.file, window);
            ADD_FAILURE() << c.file;
        } catch (const DMGCreationError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.file;
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(error.what()), c.message);
            }
        }
    }
}

namespace {

// The CRC-32 that PNG uses, worked out bit by bit. Subtracting the low bit from zero gives a mask
// of all ones or all zeros, so the polynomial is applied only when that bit is set.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/// A real small PNG whose header claims `width` by `height` pixels: what a reader learns before
/// it decodes anything.
std::string pngClaiming(const test::TempDir& dir, unsigned width, unsigned height) {
    std::string bytes = bytesOf(picture(dir, "seed.png", 60, 40, 72));
    // PNG stores numbers with the highest byte first: 12000 is 0x2EE0 and is written as 00 00 2E
    // E0.
    auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
    };
    put(16, width);
    put(20, height);
    // Has to come after both sizes, since the checksum covers them. The 17 bytes from offset 12
    // are the 4 of the type and the 13 of the header data. With a stale checksum the reader would
    // reject the file as damaged and never get to its size.
    put(29, crc32(bytes.substr(12, 17))); // the chunk's type and data
    return bytes;
}

} // namespace

TEST(DMGBackgroundNormalizer, APictureTooLargeToDecodeOrADrawingIsToldForWhatItIs) {
    test::TempDir dir;
    // 12000 x 8000 pixels at 4 bytes are 384000000 bytes, or 366.2 MB, which the message rounds up
    // to 367. The file holds only the data of a 60 x 40 picture, so the refusal has to come from
    // the header.
    const fs::path huge = dir.write("huge.png", pngClaiming(dir, 12000, 8000));
    // The drawing declares exactly the size that would suit the window, so its size cannot be the
    // reason for the refusal.
    const fs::path drawing =
        dir.write("drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"800\">"
                                 "<rect width=\"1200\" height=\"800\" fill=\"red\"/></svg>");
    try {
        DMGBackgroundNormalizer::normalize(huge, window);
        ADD_FAILURE() << "read";
    } catch (const DMGCreationError& error) {
        EXPECT_EQ(error.kind(), DMGCreationError::Kind::backgroundTooLarge);
        EXPECT_EQ(std::string(error.what()),
                  "The background image at " + huge.string() +
                      " is 12000x8000 px, which is too large to read: its pixels take 367 MB, and at most " +
                      std::to_string(QImageReader::allocationLimit()) +
                      " MB is read. Export it at 1200x800 (@2x, recommended) or 600x400.");
    }
    try {
        DMGBackgroundNormalizer::normalize(drawing, window);
        ADD_FAILURE() << "read";
    } catch (const DMGCreationError& error) {
        EXPECT_EQ(error.kind(), DMGCreationError::Kind::invalidBackgroundImage);
    }
}

namespace {

/// A 16-bit-a-channel PNG with alpha, as a camera raw export writes it.
fs::path deepPicture(const test::TempDir& dir, const std::string& name, int width, int height) {
    // This format takes 8 bytes a pixel in memory, twice as much as the pictures made by the other
    // helper. No resolution is set here.
    QImage image(width, height, QImage::Format_RGBA64);
    image.fill(QColor(10, 120, 200, 255));
    const fs::path path = dir.path() / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return path;
}

/// `bytes` with the PNG header's size set to `width` by `height` pixels.
std::string claiming(std::string bytes, unsigned width, unsigned height) {
    // Big-endian, as the header requires.
    auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
    };
    put(16, width);
    put(20, height);
    // Computed last, because it covers the width and height just written.
    put(29, crc32(bytes.substr(12, 17)));
    return bytes;
}

} // namespace

// A file that is not what it seems is told in the program's words, and nothing of the reader's
// own lines reaches the user.
TEST(DMGBackgroundNormalizer, PicturesThatAreNotWhatTheySeemAreToldInOurWords) {
    test::TempDir dir;
    // Opening a pipe for reading normally waits for a writer, and there is none here. The file
    // type has to be found out before the open, or the test would hang.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    const std::string good = bytesOf(picture(dir, "good.png", 1200, 800, 72));
    std::string damaged = good;
    // Inverts 64 bytes in the middle of the file. The header stays intact, so the size and shape
    // are accepted and the fault shows only when the pixels are decoded.
    for (std::size_t i = good.size() / 2; i < good.size() / 2 + 64; ++i)
        damaged[i] = char(~damaged[i]);
    const fs::path deep = deepPicture(dir, "deep.png", 1200, 800);
    // Fits the reader's limit at 4 bytes a pixel, not at the 8 it decodes this picture to.
    const auto limit = std::uint64_t(QImageReader::allocationLimit());
    // A picture of 3 by 2 sides has 6 * side * side pixels, a sixth of the limit in bytes. That is
    // two thirds of the limit at 4 bytes a pixel and four thirds at 8. With a limit of 256 MB,
    // side is 2730 and the picture 8190 x 5460: about 171 MB or 341 MB. The ratio of 3 to 2
    // matches the window, so the shape is not what gets it refused.
    const auto side = unsigned(std::sqrt(double(limit) * 1024 * 1024 / 6 / 6));
    const fs::path deepHuge = dir.write("deep-huge.png", claiming(bytesOf(deep), 3 * side, 2 * side));
    const struct {
        fs::path file;
        DMGCreationError::Kind kind;
        std::string says;
    } cases[] = {
        {dir / "pipe.png", DMGCreationError::Kind::invalidBackgroundImage, "it is not a regular file"},
        {dir.write("damaged.png", damaged), DMGCreationError::Kind::invalidBackgroundImage,
         "its picture data is damaged or cut short"},
        {dir.write("cut.png", good.substr(0, good.size() / 2)),
         DMGCreationError::Kind::invalidBackgroundImage, "its picture data is damaged or cut short"},
        {deepHuge, DMGCreationError::Kind::backgroundTooLarge, "is too large to read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // libpng and Qt print their own complaints to the error stream, which is why it is
        // captured around the call. Each capture must be ended before the next round starts
        // another.
        testing::internal::CaptureStderr();
        try {
            DMGBackgroundNormalizer::normalize(c.file, window);
            ADD_FAILURE() << "read";
        } catch (const DMGCreationError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
        const std::string printed = testing::internal::GetCapturedStderr();
        // These names would appear if a line from the image libraries had got through.
        EXPECT_EQ(printed.find("libpng"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("QImage"), std::string::npos) << printed;
    }
    // A 16-bit picture of a size the reader takes is used as any other.
    const NormalizedBackground normalized = DMGBackgroundNormalizer::normalize(deep, window);
    EXPECT_EQ(normalized.kind, NormalizedBackground::Kind::derived);
    EXPECT_NEAR(pointWidth(load(normalized.url)), 600, 1);
}

TEST(DMGBackgroundNormalizer, ValidateLeavesNoCopyAndWarningNamesTheExport) {
    test::TempDir dir;
    const auto result = DMGBackgroundNormalizer::validate(picture(dir, "a.png", 1200, 800, 72), window);
    EXPECT_EQ(result.kind, NormalizedBackground::Kind::derived);
    EXPECT_EQ(result.pixelSize, (SizeF{1200, 800}));
    // validate reports the same result as normalize, but the file that its url names is already
    // gone, so only the kind and the size are of use afterwards.
    EXPECT_FALSE(fs::exists(result.url));

    const NormalizedBackground soft{NormalizedBackground::Kind::original, "/x.png", {600, 400}};
    EXPECT_EQ(soft.retinaWarning(window),
              "The background is 600x400 px and will look soft on Retina displays. "
              "Export at 1200x800 for full sharpness.");
    // Sizes are cut down to whole pixels and not rounded, so 1199.9 is shown as 1199. A picture
    // just under the wanted width therefore never reads as the full 1200. The height of 2000 is
    // more than enough, yet the narrow width alone brings the warning.
    EXPECT_EQ((NormalizedBackground{NormalizedBackground::Kind::original, "/x.png", {1199.9, 2000}})
                  .retinaWarning(window)
                  ->substr(0, 30),
              "The background is 1199x2000 px");
}

TEST(DMGBackgroundNormalizer, DeclaresResolutionWithoutReencoding) {
    // A small, well-compressed PNG at 72 ppi: only its pHYs chunk changes, so the copy is as small
    // as the original and holds the same pixels.
    const fs::path png = test::fixturesDir() / "TarvoDMG" / "background-72ppi.png";
    const std::string original = bytesOf(png);
    ASSERT_LT(original.size(), 10000u);
    const auto result = DMGBackgroundNormalizer::normalize(png, window);
    ASSERT_EQ(result.kind, NormalizedBackground::Kind::derived);
    const std::string copy = bytesOf(result.url);
    EXPECT_EQ(copy.size(), original.size());
    // The PNG signature and header chunk take 8 + 25 = 33 bytes. The next chunk then has 8 bytes
    // of length and type, 9 of data and 4 of checksum, so changes may fall only on offsets 41 to
    // 53.
    for (std::size_t at : differences(original, copy)) {
        EXPECT_GE(at, 33u + 8) << "the pHYs chunk stands right after the header";
        EXPECT_LT(at, 33u + 21);
    }
    const QImage before = load(png), after = load(result.url);
    // Both are brought to one pixel format first, so that the comparison is about colours and not
    // about how each file was decoded.
    EXPECT_EQ(after.convertToFormat(QImage::Format_RGB32), before.convertToFormat(QImage::Format_RGB32));
    EXPECT_NEAR(after.dotsPerMeterX() * 0.0254, 144, 0.05);
    EXPECT_NEAR(after.dotsPerMeterY() * 0.0254, 144, 0.05);

    // A JPEG keeps its compressed data byte for byte; only the JFIF density changes.
    test::TempDir dir;
    const std::string jpeg = jpegAt72();
    const fs::path photo = dir.write("photo.jpg", jpeg);
    const auto derived = DMGBackgroundNormalizer::normalize(photo, window);
    ASSERT_EQ(derived.kind, NormalizedBackground::Kind::derived);
    // The source is named .jpg, but the copy gets the one extension used for this format.
    EXPECT_EQ(derived.url.extension(), ".jpeg");
    const std::string rewritten = bytesOf(derived.url);
    ASSERT_EQ(rewritten.size(), jpeg.size());
    // After the 2 bytes of the start marker, the JFIF segment has 11 bytes of marker, length, name
    // and version. The unit and the two densities follow in 5 bytes, at offsets 13 to 17.
    for (std::size_t at : differences(jpeg, rewritten)) {
        EXPECT_GE(at, 2u + 11) << "units and densities of the JFIF header only";
        EXPECT_LT(at, 2u + 16);
    }
    EXPECT_NEAR(pointWidth(load(derived.url)), 600, 1);

    // Without a JFIF header (an Exif-only camera file, say) one is put in front of the rest.
    const std::string bare = jpeg.substr(0, 2) + jpeg.substr(2 + 18);
    // Confirms that the segment just cut out really was the JFIF one; otherwise the bare file
    // would prove nothing.
    ASSERT_EQ(jpeg.substr(6, 5), std::string("JFIF\0", 5));
    const auto headed = DMGBackgroundNormalizer::normalize(dir.write("bare.jpeg", bare), window);
    const std::string withHeader = bytesOf(headed.url);
    // The new header takes the same 18 bytes after the start marker, and everything behind it must
    // equal the bare file without its own marker.
    EXPECT_EQ(withHeader.substr(2 + 18), bare.substr(2));
    EXPECT_NEAR(pointWidth(load(headed.url)), 600, 1);
}

TEST(DMGBackgroundNormalizer, DerivedCopyIsHandedOut) {
    test::TempDir dir;
    const auto result = DMGBackgroundNormalizer::normalize(picture(dir, "a.png", 1200, 800, 72), window);
    // The copy was made in this temporary directory, so it would be lost here if it still counted
    // as temporary.
    TemporaryDirectory::removeNow();
    EXPECT_TRUE(fs::exists(result.url)) << "the caller owns the copy: it outlives the temporary folder";
    // The test stands in for the caller and has to delete the file itself.
    fs::remove(result.url);
}
