#pragma once

// The "Analytics" page: the chart over AnalyticsViewModel, which holds the rules.

#include "TarvoApp/Analytics/AnalyticsViewModel.hpp"

#include <QWidget>

#include <memory>

class QChart;
class QGraphicsSimpleTextItem;
class QLabel;
class QStackedWidget;

namespace tarvo {

class AnalyticsView : public QWidget {
public:
    explicit AnalyticsView(std::shared_ptr<AnalyticsControllerProtocol> controller,
                           QWidget* parent = nullptr);
    ~AnalyticsView() override;

    AnalyticsViewModel& model() { return *model_; }
    /// Shows the model's state at once (the gallery, tests).
    void update();
    /// Starts the page's one load now instead of when it is first shown.
    void load();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildChart();
    void placeAnnotation();

    std::unique_ptr<AnalyticsViewModel> model_;
    QLabel* title_;
    QLabel* number_;
    QStackedWidget* dataArea_;
    QChart* chart_;
    QGraphicsSimpleTextItem* annotation_ = nullptr;
    bool appeared_ = false;
};

} // namespace tarvo
