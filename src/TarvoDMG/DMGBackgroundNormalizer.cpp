#include "TarvoDMG/DMGBackgroundNormalizer.hpp"

#include "Platform/AtomicFile.hpp"
#include "Platform/FileCopy.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoDMG/DMGCreationError.hpp"
#include "TarvoDMG/DecoderMessages.hpp"
#include "TarvoDMG/ImageDensity.hpp"
#include "TarvoDMG/PngIntegrity.hpp"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace tarvo {

namespace fs = std::filesystem;

namespace {

constexpr double aspectTolerance = 0.005;
constexpr double sizeTolerance = 1;
constexpr double metersPerInch = 0.0254;

QString qtPath(const fs::path& path) { return QString::fromStdString(path.string()); }

/// A declared resolution in pixels per inch, or 72 when none or an implausible one is declared.
double resolution(int dotsPerMeter) {
    double ppi = dotsPerMeter * metersPerInch;
    return ppi >= 1 && ppi <= 10000 ? ppi : 72;
}

/// The written copy's format: the user's when Qt can write it, else PNG.
QByteArray outputFormat(const QByteArray& format) {
    return QImageWriter::supportedImageFormats().contains(format) ? format : QByteArray("png");
}

std::string extensionFor(const QByteArray& format) {
    if (format == "jpeg" || format == "jpg")
        return "jpeg";
    if (format == "tif" || format == "tiff")
        return "tiff";
    return format.isEmpty() ? "png" : format.toStdString();
}

bool hasPointSize(const fs::path& file, SizeF window) {
    const DecoderMessages quiet;
    QImageReader reader(qtPath(file));
    QImage image = reader.read();
    if (image.isNull() || image.dotsPerMeterX() <= 0 || image.dotsPerMeterY() <= 0)
        return false;
    double width = image.width() * 72 / (image.dotsPerMeterX() * metersPerInch);
    double height = image.height() * 72 / (image.dotsPerMeterY() * metersPerInch);
    return std::abs(width - window.width) < sizeTolerance && std::abs(height - window.height) < sizeTolerance;
}

/// The largest picture file read: far above any window background, and below what the reader
/// would decode.
constexpr std::uint64_t largestPictureBytes = 256ull << 20;

/// The user's file with only its declared resolution changed, for the formats that declare it in
/// a header field: the encoded pixels stay exactly as they are.
std::optional<ImageDensity::Bytes> withDensity(const std::string& bytes, const QByteArray& format,
                                               double ppiX, double ppiY) {
    if (format != "png" && format != "jpeg" && format != "jpg")
        return std::nullopt;
    return format == "png" ? ImageDensity::png(bytes, ppiX, ppiY) : ImageDensity::jpeg(bytes, ppiX, ppiY);
}

/// A reader of the picture's bytes held in memory (the file was read once, as a regular file).
class PictureReader {
public:
    explicit PictureReader(const std::string& bytes)
        : data_(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))),
          buffer_(&data_) {
        buffer_.open(QIODevice::ReadOnly);
        reader_.setDevice(&buffer_);
    }
    QImageReader& operator*() { return reader_; }
    QImageReader* operator->() { return &reader_; }

private:
    QByteArray data_;
    QBuffer buffer_;
    QImageReader reader_;
};

/// The picture file's bytes: only a regular file is read (a FIFO would never end).
std::string pictureBytes(const fs::path& picture) {
    try {
        return FileCopy::readRegularFile(picture, largestPictureBytes);
    } catch (const fs::filesystem_error& error) {
        if (error.code() == std::errc::invalid_argument || error.code() == std::errc::is_a_directory)
            throw DMGCreationError::invalidBackgroundImage(picture, "it is not a regular file");
        if (error.code() == std::errc::file_too_large)
            throw DMGCreationError::invalidBackgroundImage(picture, "the file is larger than 256 MB");
        throw DMGCreationError::invalidBackgroundImage(picture);
    }
}

/// What one pixel of the picture takes once decoded: 8 bytes at 16 bits a channel.
int bytesPerPixel(QImage::Format format) {
    const int bits =
        format == QImage::Format_Invalid ? 32 : int(QImage::toPixelFormat(format).bitsPerPixel());
    return std::max(4, (bits + 7) / 8);
}

/// The picture decoded and encoded again, declared at the resolution: for formats whose header
/// cannot be rewritten in place. Lossy formats at their best quality, PNG at its usual compression
/// (its "quality" is the compression level, and 100 would store it uncompressed).
bool reencode(const std::string& bytes, const fs::path& copy, const QByteArray& format, SizeF window) {
    const DecoderMessages quiet;
    QImage image = PictureReader(bytes)->read();
    if (image.isNull())
        return false;
    image.setDotsPerMeterX(int(std::lround(72 * image.width() / window.width / metersPerInch)));
    image.setDotsPerMeterY(int(std::lround(72 * image.height() / window.height / metersPerInch)));
    QImageWriter writer(qtPath(copy), format);
    if (format == "jpeg" || format == "jpg")
        writer.setQuality(100);
    return writer.write(image);
}

/// Writes the copy declared at the resolution that gives the window's size, handed out to the
/// caller. The header is rewritten in place where the format allows; otherwise, or when that
/// copy does not read back at the window's size, the picture is encoded anew.
fs::path writeCopy(const fs::path& picture, const std::string& original, SizeF pixels,
                   const QByteArray& sourceFormat, SizeF window) {
    const QByteArray format = outputFormat(sourceFormat);
    const fs::path copy = TemporaryDirectory::path() /
                          ("dmg-background-" + Uuid::random().toString() + "." + extensionFor(format));
    const double ppiX = 72 * pixels.width / window.width, ppiY = 72 * pixels.height / window.height;

    auto good = [&] {
        if (hasPointSize(copy, window))
            return true;
        std::error_code ignored;
        fs::remove(copy, ignored);
        return false;
    };
    bool written = false;
    if (auto bytes = format == sourceFormat ? withDensity(original, format, ppiX, ppiY) : std::nullopt) {
        try {
            AtomicFile::write(copy,
                              std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            written = good();
        } catch (const fs::filesystem_error&) {
        }
    }
    if (!written)
        written = reencode(original, copy, format, window) && good();
    if (!written)
        throw DMGCreationError::backgroundNormalizationFailed(picture);
    TemporaryDirectory::handOut(copy);
    return copy;
}

} // namespace

NormalizedBackground DMGBackgroundNormalizer::normalize(const fs::path& picture, SizeF window) {
    const std::string bytes = pictureBytes(picture);
    // The reader's own lines (libpng's among them) are kept from the user, who is told below.
    const DecoderMessages quiet;
    PictureReader reader(bytes);
    QSize size = reader->canRead() ? reader->size() : QSize();
    const QByteArray format = reader->format();
    // A drawing has no pixels of its own: its "size" is whatever its author wrote, so only
    // pictures (PNG, JPEG, TIFF and the like) are backgrounds.
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 || format == "svg" || format == "svgz" ||
        format == "pdf")
        throw DMGCreationError::invalidBackgroundImage(picture);
    const SizeF pixels{double(size.width()), double(size.height())};
    // The reader refuses to decode past its allocation limit, with a warning line of its own on
    // standard error; a picture that large is told as too large before it gets there, at the
    // size it decodes to (twice as much for 16 bits a channel).
    const int pixelBytes = bytesPerPixel(reader->imageFormat());
    const auto limitMegabytes = static_cast<std::uint64_t>(std::max(0, QImageReader::allocationLimit()));
    if (limitMegabytes > 0 &&
        pixels.width * pixels.height * pixelBytes > double(limitMegabytes) * 1024 * 1024)
        throw DMGCreationError::backgroundTooLarge(picture, pixels, window, limitMegabytes, pixelBytes);

    const double ratio = window.width / window.height;
    if (std::abs(pixels.width / pixels.height - ratio) > aspectTolerance * ratio)
        throw DMGCreationError::backgroundAspectMismatch(picture, pixels, window);
    if (pixels.width < window.width || pixels.height < window.height)
        throw DMGCreationError::backgroundTooSmall(picture, pixels, window);

    // The PNG library tells damage on standard error in its own words: the user gets ours.
    if (format == "png")
        if (auto wrong = PngIntegrity::damage(bytes))
            throw DMGCreationError::invalidBackgroundImage(picture, *wrong);
    const QImage image = reader->read();
    if (image.isNull())
        throw DMGCreationError::invalidBackgroundImage(picture, "its picture data is damaged or cut short");
    double width = 72 * pixels.width / resolution(image.dotsPerMeterX());
    double height = 72 * pixels.height / resolution(image.dotsPerMeterY());
    if (std::abs(width - window.width) < sizeTolerance && std::abs(height - window.height) < sizeTolerance)
        return {NormalizedBackground::Kind::original, picture, pixels};

    return {NormalizedBackground::Kind::derived, writeCopy(picture, bytes, pixels, format, window), pixels};
}

NormalizedBackground DMGBackgroundNormalizer::validate(const fs::path& picture, SizeF window) {
    NormalizedBackground result = normalize(picture, window);
    if (result.kind == NormalizedBackground::Kind::derived) {
        std::error_code ignored;
        fs::remove(result.url, ignored);
    }
    return result;
}

} // namespace tarvo
