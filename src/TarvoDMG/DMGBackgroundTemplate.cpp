/*
 * Draws a blueprint picture of the disk-image window and returns it as PNG bytes. The work runs in
 * two stages: layout() turns the configuration into plain coordinates and texts without painting,
 * and create() hands a drawing callback to PNGRenderer that paints from that plan. All positions
 * are window points with the origin at the top left. The drawing helpers share one painter, so
 * each sets the pen it needs before it draws. What is painted later covers what came before.
 */
#include "TarvoDMG/DMGBackgroundTemplate.hpp"
#include "TarvoDMG/WholeNumber.hpp"

#include "TarvoDMG/PNGRenderer.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tarvo {

namespace {

// Distance between grid lines in points. It divides 100 evenly, so every fifth line falls on a
// multiple of 100 and gets the brighter pen in create().
constexpr double gridStep = 20;

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, opacity); }

const QColor blueprintBlue = QColor::fromRgbF(0.09, 0.25, 0.5, 1);

// Derives the outline's decorations from its centre and edge. For centre (150, 174) and size 100
// the corner radius is 22, the label centre lies at 174 + 50 + 18 = 242 and the coordinates'
// centre at 174 - 50 - 12 = 112.
DMGBackgroundTemplate::Placeholder placeholder(double cx, double cy, double size,
                                               std::optional<std::string> label) {
    DMGBackgroundTemplate::Placeholder p;
    p.centerX = cx;
    p.centerY = cy;
    p.size = size;
    p.cornerRadius = 0.22 * size;
    p.labelCenterY = cy + size / 2 + 18;
    p.label = std::move(label);
    p.coordinates = "center " + wholeNumber(cx) + ", " + wholeNumber(cy) + " \u00B7 " + wholeNumber(size) +
                    " \u00D7 " + wholeNumber(size) + " pt";
    p.coordinatesCenterY = cy - size / 2 - 12;
    return p;
}

// The size is cut to whole pixels, and Qt wants a pixel size above zero, so callers must pass at
// least 1.
QFont monospaced(double size, bool bold = false) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(size));
    font.setBold(bold);
    return font;
}

QFont systemFont(double size) {
    QFont font;
    // The text size comes from the configuration, which is not validated: zero or a negative value
    // becomes 1 here, because Qt rejects such pixel sizes.
    font.setPixelSize(std::max(1, int(size)));
    return font;
}

// The pattern alternates dash and gap lengths, so it needs an even number of entries, and the
// width must not be zero because it is a divisor.
QPen dashed(QColor colour, double width, std::initializer_list<qreal> pattern) {
    QPen pen(colour, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt counts dashes in line widths; the pattern is in points.
    QList<qreal> dashes;
    // With width 1.5 the pattern {6, 4} becomes {4, 2.67}, which Qt multiplies by the width again
    // to give 6 and 4 points.
    for (qreal length : pattern)
        dashes.push_back(length / width);
    pen.setDashPattern(dashes);
    pen.setDashOffset(0);
    pen.setMiterLimit(10);
    return pen;
}

void drawCentredText(QPainter& painter, const QString& text, const QFont& font, QColor colour,
                     QPointF centre) {
    QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(colour);
    // drawText takes the left end of the baseline, not the centre. With ascent 9 and descent 3 the
    // baseline goes 3 below the centre, which puts equal space above and below it.
    painter.drawText(QPointF(centre.x() - metrics.horizontalAdvance(text) / 2,
                             centre.y() + (metrics.ascent() - metrics.descent()) / 2),
                     text);
}

void drawPlaceholder(QPainter& painter, const DMGBackgroundTemplate::Placeholder& p, double textSize) {
    // Without a brush both rounded rectangles stay outlines, and the grid shows through them.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(dashed(white(0.75), 1.5, {6, 4}));
    painter.drawRoundedRect(QRectF(p.centerX - p.size / 2, p.centerY - p.size / 2, p.size, p.size),
                            p.cornerRadius, p.cornerRadius);

    painter.setPen(QPen(white(0.75), 1));
    painter.drawLine(QPointF(p.centerX - 8, p.centerY), QPointF(p.centerX + 8, p.centerY));
    painter.drawLine(QPointF(p.centerX, p.centerY - 8), QPointF(p.centerX, p.centerY + 8));

    const QFont labelFont = systemFont(textSize);
    // Size of the label zone when no name is known, as for the app: 96 wide and, at text size 12,
    // 17 high. A known label replaces both with its measured size plus 6 points on either side.
    double zoneWidth = 96, zoneHeight = textSize + 5;
    if (p.label) {
        QFontMetricsF metrics(labelFont);
        zoneWidth = metrics.horizontalAdvance(QString::fromStdString(*p.label)) + 12;
        zoneHeight = metrics.height();
    }
    painter.setPen(dashed(white(0.35), 1, {3, 3}));
    painter.drawRoundedRect(
        QRectF(p.centerX - zoneWidth / 2, p.labelCenterY - zoneHeight / 2, zoneWidth, zoneHeight), 3, 3);
    if (p.label)
        drawCentredText(painter, QString::fromStdString(*p.label), labelFont, white(0.55),
                        QPointF(p.centerX, p.labelCenterY));

    drawCentredText(painter, QString::fromStdString(p.coordinates), monospaced(9), white(0.6),
                    QPointF(p.centerX, p.coordinatesCenterY));
}

void drawArrowHint(QPainter& painter, double x, double y) {
    // An open arrow the size of a title: shaft and two barbs.
    painter.setPen(QPen(white(0.45), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(x - 10, y), QPointF(x + 10, y));
    painter.drawLine(QPointF(x + 10, y), QPointF(x + 3, y - 7));
    painter.drawLine(QPointF(x + 10, y), QPointF(x + 3, y + 7));
}

// Stacks the lines upwards from 16 points above the bottom edge, so the last line keeps its place
// however many there are. Here y is the bottom of the current line.
void drawNote(QPainter& painter, const std::vector<std::string>& lines, double height) {
    double y = height - 16;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        // In this reversed walk the element before rend() is the first line of the note, so the
        // title alone is bold.
        QFont font = monospaced(9, line == std::prev(lines.rend()));
        QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(white(0.7));
        painter.drawText(QPointF(16, y - metrics.descent()), QString::fromStdString(*line));
        y -= metrics.height() + 3;
    }
}

} // namespace

// Computes everything create() draws apart from the colours and pens. A 600 x 400 window gives 31
// vertical and 21 horizontal lines, since both edges are included.
DMGBackgroundTemplate::Layout DMGBackgroundTemplate::layout(const DMGConfiguration& c) {
    Layout layout;
    const double width = double(c.windowWidth), height = double(c.windowHeight), size = double(c.iconSize);
    // The grid stops where drawing does: a window of billions of points gets no billion lines.
    for (double x = 0; x <= std::min(width, PNGRenderer::maximumPointSize); x += gridStep)
        layout.verticalLines.push_back(x);
    for (double y = 0; y <= std::min(height, PNGRenderer::maximumPointSize); y += gridStep)
        layout.horizontalLines.push_back(y);
    layout.app = placeholder(double(c.appIconX), double(c.appIconY), size, std::nullopt);
    layout.applications =
        placeholder(double(c.applicationsLinkX), double(c.applicationsLinkY), size, "Applications");
    // The arrow stands halfway between the two icons, at x = 300 for 150 and 450, but takes its
    // height from the app icon alone. It points right even if the link stands to the left.
    layout.arrowX = (double(c.appIconX) + double(c.applicationsLinkX)) / 2;
    layout.arrowY = double(c.appIconY);
    layout.note = {"DMG BACKGROUND TEMPLATE",
                   "window " + wholeNumber(width) + " \u00D7 " + wholeNumber(height) + " pt \u00B7 export " +
                       wholeNumber(2 * width) + " \u00D7 " + wholeNumber(2 * height) + " px (@2x)",
                   "tarvo config set release dmg-background <your-file>"};
    return layout;
}

std::vector<std::uint8_t> DMGBackgroundTemplate::create(const DMGConfiguration& c) {
    const Layout plan = layout(c);
    const double width = double(c.windowWidth), height = double(c.windowHeight);
    return PNGRenderer::render(
        [&](QPainter& painter) {
            // The fill has to come first, or it would hide the grid and the placeholders.
            painter.fillRect(QRectF(0, 0, width, height), blueprintBlue);
            auto gridPen = [](double at) {
                // The exact comparison is sound because the positions are sums of whole 20s, which
                // a double holds without rounding.
                return QPen(white(std::fmod(at, 100) == 0 ? 0.14 : 0.06), 0.5, Qt::SolidLine, Qt::FlatCap);
            };
            for (double x : plan.verticalLines) {
                painter.setPen(gridPen(x));
                painter.drawLine(QPointF(x, 0), QPointF(x, height));
            }
            for (double y : plan.horizontalLines) {
                painter.setPen(gridPen(y));
                painter.drawLine(QPointF(0, y), QPointF(width, y));
            }
            drawPlaceholder(painter, plan.app, double(c.textSize));
            drawPlaceholder(painter, plan.applications, double(c.textSize));
            drawArrowHint(painter, plan.arrowX, plan.arrowY);
            drawNote(painter, plan.note, height);
        },
        width, height);
}

} // namespace tarvo
