#pragma once

// The bar chart of the "Analytics" page: one rounded bar per day, in the order given, and an
// optional dashed line at the average with its "avg N" label above the line's trailing end.
// The pointer over a day's column selects that day.

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tarvo {

class DownloadsChart : public QWidget {
public:
    struct Bar {
        double value = 0;
        QColor color;
    };
    struct Rule {
        double value = 0;
        QString label;
    };

    explicit DownloadsChart(QWidget* parent = nullptr);

    void setData(std::vector<Bar> bars, std::optional<Rule> rule);
    /// Called with the index of the day under the pointer, or nothing when it leaves the bars.
    std::function<void(std::optional<std::size_t>)> onHover;

    /// Where each bar and the average's label are drawn at the current size (the label's
    /// rectangle is empty without a rule).
    std::vector<QRectF> barRects() const;
    QRectF ruleLabelRect() const;
    double ruleY() const;

    /// The corner radius of the bars, less on bars too narrow or too short for it.
    static constexpr double cornerRadius = 8;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QFont labelFont() const;
    /// The area of the bars: the widget less the room the label takes at the trailing end.
    QRectF barArea() const;
    double top() const;
    void hoverAt(std::optional<std::size_t> index);

    std::vector<Bar> bars_;
    std::optional<Rule> rule_;
    std::optional<std::size_t> hovered_;
};

} // namespace tarvo
