#pragma once

// The "Analytics" page of one service-hosted app: the daily downloads as bars, the total, the
// count of the day under the selection and a dashed line at the average.

#include "TarvoCore/App/AnalyticsControllerProtocol.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QColor>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo {

class AnalyticsViewModel : public QObject {
    Q_OBJECT
public:
    using TimePoint = std::chrono::system_clock::time_point;
    enum class DataArea { loading, empty, chart };
    enum class BarTint { accent, secondary };

    explicit AnalyticsViewModel(std::shared_ptr<AnalyticsControllerProtocol> controller,
                                QWidget* window = nullptr);

    AnalyticsControllerProtocol& controller() { return *controller_; }
    ErrorAlert& errorAlert() { return *errorAlert_; }

    /// Loads the figures once; the page loads again only when it is shown again.
    void appeared();
    bool isLoading() const { return loading_; }

    const std::optional<TimePoint>& selectedDate() const { return selectedDate_; }
    void setSelectedDate(std::optional<TimePoint> date);

    /// The first day on the selected date's calendar day, if any.
    std::optional<DailyDownload> selectedDownload() const;
    /// "Total", or the selected date as "Tue, January 14" in the user's locale.
    QString headerTitle() const;
    /// The selected day's count, or the total with the locale's grouping.
    QString numberText() const;
    DataArea dataArea() const;

    /// The dashed line's height, when drawn: an average of at least 1.
    std::optional<double> ruleValue() const;
    /// "avg " and the average rounded half away from zero.
    QString ruleAnnotation() const;
    BarTint barTint(const DailyDownload& day) const;
    double barOpacity(const DailyDownload& day) const;

    /// Runs after each load has delivered its outcome (tests wait on it).
    std::function<void()> onLoaded;

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<AnalyticsControllerProtocol> controller_;
    ErrorAlert* errorAlert_; // owned by the window, or by this model without one
    TaskRunner runner_;
    bool loading_ = false;
    std::optional<TimePoint> selectedDate_;
};

/// Whether two instants fall on the same calendar day in the user's time zone.
bool sameLocalDay(std::chrono::system_clock::time_point a, std::chrono::system_clock::time_point b);

} // namespace tarvo
