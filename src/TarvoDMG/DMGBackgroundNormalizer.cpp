#include "TarvoDMG/DMGBackgroundNormalizer.hpp"

#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoDMG/DMGCreationError.hpp"

#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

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
    QImageReader reader(qtPath(file));
    QImage image = reader.read();
    if (image.isNull() || image.dotsPerMeterX() <= 0 || image.dotsPerMeterY() <= 0)
        return false;
    double width = image.width() * 72 / (image.dotsPerMeterX() * metersPerInch);
    double height = image.height() * 72 / (image.dotsPerMeterY() * metersPerInch);
    return std::abs(width - window.width) < sizeTolerance && std::abs(height - window.height) < sizeTolerance;
}

/// Writes the decoded picture again, declared at the resolution that gives the window's size.
/// Qt cannot add a resolution to encoded data as it stands, so the pixels are always encoded
/// anew, at the highest quality.
fs::path writeCopy(const fs::path& picture, QImage image, const QByteArray& sourceFormat, SizeF window) {
    QByteArray format = outputFormat(sourceFormat);
    fs::path copy = TemporaryDirectory::path() /
                    ("dmg-background-" + Uuid::random().toString() + "." + extensionFor(format));
    image.setDotsPerMeterX(int(std::lround(72 * image.width() / window.width / metersPerInch)));
    image.setDotsPerMeterY(int(std::lround(72 * image.height() / window.height / metersPerInch)));
    QImageWriter writer(qtPath(copy), format);
    writer.setQuality(100);
    bool written = writer.write(image);
    if (written && hasPointSize(copy, window))
        return copy;
    std::error_code ignored;
    fs::remove(copy, ignored);
    throw DMGCreationError::backgroundNormalizationFailed(picture);
}

} // namespace

NormalizedBackground DMGBackgroundNormalizer::normalize(const fs::path& picture, SizeF window) {
    QImageReader reader(qtPath(picture));
    QSize size = reader.canRead() ? reader.size() : QSize();
    const QByteArray format = reader.format();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        throw DMGCreationError::invalidBackgroundImage(picture);
    const SizeF pixels{double(size.width()), double(size.height())};

    const double ratio = window.width / window.height;
    if (std::abs(pixels.width / pixels.height - ratio) > aspectTolerance * ratio)
        throw DMGCreationError::backgroundAspectMismatch(picture, pixels, window);
    if (pixels.width < window.width || pixels.height < window.height)
        throw DMGCreationError::backgroundTooSmall(picture, pixels, window);

    QImage image = reader.read();
    if (image.isNull())
        throw DMGCreationError::invalidBackgroundImage(picture);
    double width = 72 * pixels.width / resolution(image.dotsPerMeterX());
    double height = 72 * pixels.height / resolution(image.dotsPerMeterY());
    if (std::abs(width - window.width) < sizeTolerance && std::abs(height - window.height) < sizeTolerance)
        return {NormalizedBackground::Kind::original, picture, pixels};

    return {NormalizedBackground::Kind::derived, writeCopy(picture, std::move(image), format, window),
            pixels};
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
