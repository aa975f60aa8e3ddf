/*
 * Paints a row of rounded bars with an optional dashed rule, and turns pointer positions into bar
 * indexes. setData stores the values and asks for a repaint. No geometry is stored: barArea, top,
 * barRects and ruleY work it out from the data and the widget's current size on each call, so
 * painting and the public geometry queries agree. Hovering goes by whole columns of barArea, not
 * by the bars' rectangles.
 */
#include "TarvoApp/Analytics/DownloadsChart.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

/// The gap between the label and the bars, and between the label and the line under it.
constexpr double labelGap = 4;
/// The share of a day's column that its bar takes.
constexpr double barShare = 0.7;

QColor secondaryColor() { return QColor(0x98, 0x98, 0x9d, 153); }

} // namespace

DownloadsChart::DownloadsChart(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is held down.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void DownloadsChart::setData(std::vector<Bar> bars, std::optional<Rule> rule) {
    bars_ = std::move(bars);
    rule_ = std::move(rule);
    update();
}

QFont DownloadsChart::labelFont() const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(QWidget::font().pointSizeF() * 0.75);
    return font;
}

QRectF DownloadsChart::barArea() const {
    QRectF area(rect());
    // The label sits beside the last bar, never over it: the bars leave it its own column.
    if (rule_)
        area.setRight(area.right() - QFontMetricsF(labelFont()).horizontalAdvance(rule_->label) - labelGap);
    return area;
}

// The value that the full height stands for: a tenth above the highest bar or rule, so neither
// touches the upper edge. Starting from 1 keeps this divisor above zero for empty or all-zero
// data. Bars of 10 and 20 with a rule at 15 give about 22.
double DownloadsChart::top() const {
    double highest = 1;
    for (const Bar& bar : bars_)
        highest = std::max(highest, bar.value);
    if (rule_)
        highest = std::max(highest, rule_->value);
    return highest * 1.1;
}

std::vector<QRectF> DownloadsChart::barRects() const {
    std::vector<QRectF> rects;
    if (bars_.empty())
        return rects;
    const QRectF area = barArea();
    const double column = area.width() / static_cast<double>(bars_.size());
    const double width = column * barShare;
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        // In an area 220 high with a top of 22, a value of 10 gives a height of 100; a negative
        // value gives 0.
        const double height = area.height() * std::max(0.0, bars_[i].value) / top();
        const double left = area.left() + column * static_cast<double>(i) + (column - width) / 2;
        rects.emplace_back(left, area.bottom() - height, width, height);
    }
    return rects;
}

double DownloadsChart::ruleY() const {
    const QRectF area = barArea();
    return rule_ ? area.bottom() - area.height() * rule_->value / top() : area.bottom();
}

QRectF DownloadsChart::ruleLabelRect() const {
    if (!rule_)
        return {};
    const QFontMetricsF metrics(labelFont());
    const QSizeF size(metrics.horizontalAdvance(rule_->label), metrics.height());
    return QRectF(QPointF(width() - size.width(), ruleY() - labelGap - size.height()), size);
}

void DownloadsChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::vector<QRectF> rects = barRects();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const QRectF& bar = rects[i];
        // Half the shorter side is the limit, so a bar 10 high gets a radius of 5.
        const double radius = std::min({cornerRadius, bar.width() / 2, bar.height() / 2});
        QPainterPath shape;
        shape.addRoundedRect(bar, radius, radius);
        painter.fillPath(shape, bars_[i].color);
    }
    if (!rule_)
        return;
    QPen pen(secondaryColor(), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({3, 3});
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // A line one unit wide centred on a half coordinate fills one pixel row; on a whole one,
    // antialiasing would spread it over two. 41.3 becomes 41.5.
    const double y = std::round(ruleY()) + 0.5;
    painter.drawLine(QPointF(0, y), QPointF(width(), y));
    painter.setPen(QColor(0x98, 0x98, 0x9d));
    painter.setFont(labelFont());
    painter.drawText(ruleLabelRect(), Qt::AlignRight | Qt::AlignBottom, rule_->label);
}

void DownloadsChart::mouseMoveEvent(QMouseEvent* event) {
    const QRectF area = barArea();
    const double x = event->position().x();
    if (bars_.empty() || x < area.left() || x >= area.right()) {
        hoverAt(std::nullopt);
        return;
    }
    const double column = area.width() / static_cast<double>(bars_.size());
    // With three bars over 300, x = 250 gives index 2. The limit catches a division that rounds up
    // to the bar count just inside the right edge.
    hoverAt(std::min(bars_.size() - 1, static_cast<std::size_t>((x - area.left()) / column)));
}

void DownloadsChart::leaveEvent(QEvent*) { hoverAt(std::nullopt); }

void DownloadsChart::hoverAt(std::optional<std::size_t> index) {
    if (index == hovered_)
        return;
    hovered_ = index;
    if (onHover)
        onHover(index);
}

} // namespace tarvo
