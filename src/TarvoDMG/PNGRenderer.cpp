#include "TarvoDMG/PNGRenderer.hpp"

#include "TarvoDMG/ImageCreatorError.hpp"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <cmath>

namespace tarvo {

namespace {

constexpr double scale = 2;
constexpr double inchesPerMeter = 1 / 0.0254;

} // namespace

std::vector<std::uint8_t> PNGRenderer::render(const std::function<void(QPainter&)>& draw, double width,
                                              double height) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw ImageCreatorError::failedToCreateImage("drawing text needs a QGuiApplication");
    // Checked before any conversion: the sizes come from configurations nothing validates.
    auto drawable = [](double points) { return points * scale >= 0.5 && points <= maximumPointSize; };
    if (!drawable(width) || !drawable(height))
        throw ImageCreatorError::failedToCreateImage("unsupported picture size");
    const int pixelWidth = int(std::lround(width * scale));
    const int pixelHeight = int(std::lround(height * scale));
    QImage image(pixelWidth, pixelHeight, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw ImageCreatorError::failedToCreateImage("no bitmap");
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        draw(painter);
    }
    // Declared only now: fonts drawn into the bitmap follow its resolution, and the painter's
    // scale already makes a point two pixels. Pixels per inch = 2 x 72 keeps the point size.
    const int dotsPerMeter = int(std::lround(scale * 72 * inchesPerMeter));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image) || bytes.isEmpty())
        throw ImageCreatorError::failedToCreateImage(writer.errorString().toStdString());
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace tarvo
