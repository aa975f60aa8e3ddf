#include "TarvoDMG/DMGBackgroundImage.hpp"

#include "BuildConfig.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Url.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoDMG/PNGRenderer.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <fstream>
#include <system_error>

namespace tarvo {

namespace {

constexpr double verticalOffset = -16;
constexpr double lineSpacing = 16;
constexpr double bottomMargin = 64;
constexpr double textSize = 13;
constexpr double arrowWidth = 44;
constexpr double arrowHeight = 36;

/// White mixed with black (or black with white) by a fraction, as a grey level.
QColor grey(double whiteFraction) { return QColor::fromRgbF(whiteFraction, whiteFraction, whiteFraction); }

QFont font(QFont::Weight weight) {
    QFont f;
    f.setPixelSize(int(textSize));
    f.setWeight(weight);
    return f;
}

void drawArrow(QPainter& painter, QPointF centre) {
    // A right-pointing arrow with a broad shaft, as tall as a large title.
    const double w = arrowWidth, h = arrowHeight, shaft = h * 0.44, head = w * 0.45;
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

struct Run {
    QString text;
    QFont font;
    QColor colour;
};

/// Draws the runs as one line centred on x, with its baseline at `baseline`.
void drawLine(QPainter& painter, const std::vector<Run>& runs, double centreX, double baseline) {
    double total = 0;
    for (const auto& run : runs)
        total += QFontMetricsF(run.font).horizontalAdvance(run.text);
    double x = centreX - total / 2;
    for (const auto& run : runs) {
        painter.setFont(run.font);
        painter.setPen(run.colour);
        painter.drawText(QPointF(x, baseline), run.text);
        x += QFontMetricsF(run.font).horizontalAdvance(run.text);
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

    std::vector<std::vector<Run>> lines;
    if (name)
        lines.push_back({{"Drag ", font(QFont::Medium), grey(0.4)},
                         {QString::fromStdString(*name), font(QFont::DemiBold), Qt::black},
                         {" to Applications to install", font(QFont::Medium), grey(0.4)}});
    else
        lines.push_back({{"Drag to Applications to install", font(QFont::Medium), Qt::black}});
    if (watermark)
        lines.push_back(
            {{QString::fromStdString(DMGBackgroundImage::watermarkText()), font(QFont::Medium), grey(0.6)}});

    // Bottom up: the last line's descent stands 64 points above the edge, 16 points between lines.
    double bottom = height - bottomMargin;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        QFontMetricsF metrics(line->front().font);
        drawLine(painter, *line, width / 2, bottom - metrics.descent());
        bottom -= metrics.height() + lineSpacing;
    }
}

} // namespace

std::string DMGBackgroundImage::instruction(const std::optional<std::string>& name) {
    return name ? "Drag " + *name + " to Applications to install" : "Drag to Applications to install";
}

std::string DMGBackgroundImage::watermarkText() {
    auto site = Url::parse(build::websiteUrl);
    return "Built with " + (site && site->host() ? *site->host() : std::string(build::websiteUrl));
}

std::filesystem::path DMGBackgroundImage::create(double width, double height,
                                                 const std::optional<std::string>& name, bool watermark) {
    auto png = PNGRenderer::render(
        [&](QPainter& painter) { drawBackground(painter, width, height, name, watermark); }, width, height);
    auto path = TemporaryDirectory::path() / ("background-" + Uuid::random().toString() + ".png");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    out.close();
    if (!out)
        throw std::filesystem::filesystem_error("cannot write the background picture", path,
                                                std::make_error_code(std::errc::io_error));
    return path;
}

} // namespace tarvo
