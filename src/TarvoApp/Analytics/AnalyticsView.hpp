#pragma once

// The "Analytics" page: the chart over AnalyticsViewModel, which holds the rules.

#include "TarvoApp/Analytics/AnalyticsViewModel.hpp"
#include "TarvoApp/Analytics/DownloadsChart.hpp"

#include <QWidget>

#include <memory>

class QLabel;
class QStackedWidget;

namespace tarvo {

class AnalyticsView : public QWidget {
public:
    explicit AnalyticsView(std::shared_ptr<AnalyticsControllerProtocol> controller,
                           QWidget* parent = nullptr);
    ~AnalyticsView() override;

    AnalyticsViewModel& model() { return *model_; }
    DownloadsChart& chart() { return *chart_; }
    /// Shows the model's state at once (the gallery, tests).
    void update();
    /// Starts the page's one load now instead of when it is first shown.
    void load();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildChart();

    std::unique_ptr<AnalyticsViewModel> model_;
    QLabel* title_;
    QLabel* number_;
    QStackedWidget* dataArea_;
    DownloadsChart* chart_;
    bool appeared_ = false;
};

} // namespace tarvo
