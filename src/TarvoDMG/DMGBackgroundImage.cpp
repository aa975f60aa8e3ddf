/*
 * Paints the background of a disk-image window with Qt and saves it as a PNG. create gives
 * PNGRenderer a closure that fills the gradient, then draws the arrow and the text over it, and
 * writes the resulting bytes to a new file. textLines holds wording, weights and greys as plain
 * data, and the drawing code reads that same data, so the two agree. Positions are in points from
 * the top left corner, with y growing downwards.
 */
#include "TarvoDMG/DMGBackgroundImage.hpp"

#include "BuildConfig.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Url.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoDMG/PNGRenderer.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tarvo {

namespace {

// Negative, so it lifts the arrow above the middle: in a picture 400 high its centre is at y =
// 184.
constexpr double verticalOffset = -16;
constexpr double lineSpacing = 16;
constexpr double bottomMargin = 64;
constexpr double textSize = 13;
constexpr double arrowWidth = 44;
constexpr double arrowHeight = 36;

void drawArrow(QPainter& painter, QPointF centre) {
    // A right-pointing arrow with a broad shaft, as tall as a large title.
    const double w = arrowWidth, h = arrowHeight, shaft = h * 0.44, head = w * 0.45;
    // The outline is built around the origin and moved into place by translate. At 44 by 36 the
    // shaft runs from x = -22 to 2.2 and the head from there to its tip at 22.
    QPainterPath path;
    path.moveTo(-w / 2, -shaft / 2);
    path.lineTo(w / 2 - head, -shaft / 2);
    path.lineTo(w / 2 - head, -h / 2);
    path.lineTo(w / 2, 0);
    path.lineTo(w / 2 - head, h / 2);
    path.lineTo(w / 2 - head, shaft / 2);
    path.lineTo(-w / 2, shaft / 2);
    path.closeSubpath();
    painter.save();
    painter.translate(centre);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPath(path);
    painter.restore();
}

using TextRun = DMGBackgroundImage::TextRun;

QFont font(TextRun::Weight weight) {
    QFont f;
    // A pixel size, unlike a point size, does not vary with the resolution of the paint device.
    f.setPixelSize(int(textSize));
    f.setWeight(weight == TextRun::Weight::semibold ? QFont::DemiBold : QFont::Medium);
    return f;
}

/// White mixed with black (or black with white) by a fraction, as a grey level.
QColor grey(double whiteFraction) { return QColor::fromRgbF(whiteFraction, whiteFraction, whiteFraction); }

/// Draws the runs as one line centred on x, with its baseline at `baseline`.
void drawLine(QPainter& painter, const DMGBackgroundImage::TextLine& runs, double centreX, double baseline) {
    // The full width has to be known before the first run is placed. Runs 30, 50 and 120 wide,
    // centred on 300, start at 200, 230 and 280. Both passes must use the same font for each run,
    // or the line drifts off centre.
    double total = 0;
    for (const auto& run : runs)
        total += QFontMetricsF(font(run.weight)).horizontalAdvance(QString::fromStdString(run.text));
    double x = centreX - total / 2;
    for (const auto& run : runs) {
        const QString text = QString::fromStdString(run.text);
        painter.setFont(font(run.weight));
        painter.setPen(grey(run.grey));
        painter.drawText(QPointF(x, baseline), text);
        x += QFontMetricsF(font(run.weight)).horizontalAdvance(text);
    }
}

void drawBackground(QPainter& painter, double width, double height, const std::optional<std::string>& name,
                    bool watermark) {
    painter.fillRect(QRectF(0, 0, width, height), Qt::white);
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, grey(0.7));
    painter.fillRect(QRectF(0, 0, width, height), gradient);

    drawArrow(painter, QPointF(width / 2, height / 2 + verticalOffset));

    // Bottom up: the last line's descent stands 64 points above the edge, 16 points between lines.
    const auto lines = DMGBackgroundImage::textLines(name, watermark);
    // Working upwards keeps the lowest line at a fixed place whether there are one or two: at
    // height 400 it ends at 336, and with a text height of 16 the line above ends at 304.
    double bottom = height - bottomMargin;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        // front() needs a non-empty line; textLines puts at least one run into each.
        QFontMetricsF metrics(font(line->front().weight));
        // drawText expects the baseline, which lies one descent above the bottom of the line.
        drawLine(painter, *line, width / 2, bottom - metrics.descent());
        bottom -= metrics.height() + lineSpacing;
    }
}

} // namespace

std::string DMGBackgroundImage::watermarkText() {
    // Falls back to the configured text as it stands when it does not parse or has no host.
    auto site = Url::parse(build::websiteUrl);
    return "Built with " + (site && site->host() ? *site->host() : std::string(build::websiteUrl));
}

std::vector<DMGBackgroundImage::TextLine>
DMGBackgroundImage::textLines(const std::optional<std::string>& name, bool watermark) {
    using Weight = TextRun::Weight;
    // Runs are drawn end to end, so the spaces around the name belong to its neighbours. With a
    // name, only the name is black and the words around it are grey; without one the whole
    // instruction is black.
    std::vector<TextLine> lines;
    // The name is shown as given, never looked up as a translatable text.
    if (name)
        lines.push_back({{"Drag ", Weight::medium, 0.4},
                         {*name, Weight::semibold, 0},
                         {" to Applications to install", Weight::medium, 0.4}});
    else
        lines.push_back({{"Drag to Applications to install", Weight::medium, 0}});
    // Added last, which makes it the lowest line.
    if (watermark)
        lines.push_back({{watermarkText(), Weight::medium, 0.6}});
    return lines;
}

std::filesystem::path DMGBackgroundImage::create(double width, double height,
                                                 const std::optional<std::string>& name, bool watermark) {
    auto png = PNGRenderer::render(
        [&](QPainter& painter) { drawBackground(painter, width, height, name, watermark); }, width, height);
    // The random part gives each call its own file, so an earlier picture is not overwritten.
    auto path = TemporaryDirectory::path() / ("background-" + Uuid::random().toString() + ".png");
    // The view carries an explicit size because PNG data contains zero bytes; it borrows from png,
    // which must outlive the write.
    AtomicFile::write(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    // Reached only after the write succeeded, so a failed one hands out nothing.
    TemporaryDirectory::handOut(path);
    return path;
}

} // namespace tarvo
