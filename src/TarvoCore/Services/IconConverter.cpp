/*
 * Reads an image with Qt, scales it onto a transparent square and writes that as a new PNG file.
 * The PNG is encoded in memory first, so the file is opened only once there are bytes to put in
 * it. A failed write removes the partial file before it throws.
 */
#include "TarvoCore/Services/IconConverter.hpp"

#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Uuid.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>

namespace tarvo {
namespace fs = std::filesystem;

namespace {

// 72 points per inch in dots per metre: one pixel per point.
constexpr int pointResolution = 2835;

const char* describe(IconConverter::Error::Kind kind) {
    switch (kind) {
    case IconConverter::Error::Kind::loadFailed:
        return "The icon could not be loaded (loadFailed)";
    case IconConverter::Error::Kind::encodeFailed:
        return "The icon could not be encoded (encodeFailed)";
    }
    return "";
}

} // namespace

IconConverter::Error::Error(Kind kind) : tarvo::Error(describe(kind)), kind_(kind) {}

fs::path IconConverter::writePNG(const fs::path& image, double size) {
    QImage source;
    if (!source.load(QString::fromStdString(image.string())))
        throw Error(Error::Kind::loadFailed);

    // Checked before the cast, which is undefined for NaN or a value beyond int: 0.5 is refused,
    // while 16.9 passes and becomes 16 pixels.
    if (!std::isfinite(size) || size < 1 || size > std::numeric_limits<int>::max())
        throw Error(Error::Kind::encodeFailed);
    const int pixels = static_cast<int>(size);
    QImage bitmap(pixels, pixels, QImage::Format_RGBA8888);
    if (bitmap.isNull())
        throw Error(Error::Kind::encodeFailed);
    bitmap.fill(Qt::transparent);
    bitmap.setDotsPerMeterX(pointResolution);
    bitmap.setDotsPerMeterY(pointResolution);
    {
        // The block ends the painter before the bitmap is saved. A source that is not square is
        // stretched to fit.
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, pixels, pixels), source);
    }

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!bitmap.save(&buffer, "PNG") || png.isEmpty())
        throw Error(Error::Kind::encodeFailed);

    const fs::path file = TemporaryDirectory::path() / ("icon-" + Uuid::random().toString() + ".png");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(png.constData(), png.size());
    // Closing flushes buffered bytes, so a full disk may show only here.
    if (out)
        out.close();
    if (!out) {
        // errno is read before the removal can change it; EIO stands in for zero.
        const std::error_code code(errno ? errno : EIO, std::generic_category());
        std::error_code ignored;
        fs::remove(file, ignored);
        throw fs::filesystem_error("Cannot write the icon", file, code);
    }
    return file;
}

} // namespace tarvo
