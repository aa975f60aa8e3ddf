/*
 * Turns the controller's download figures into what the page shows. It stores only the loading
 * flag and the selected date; totals, days and average are read from the controller at each call,
 * so there is no copy to go stale. A load runs on the task runner, and its end, like each new
 * selection, is announced by changed. The selection is matched by local calendar day, not by exact
 * instant.
 */
#include "TarvoApp/Analytics/AnalyticsViewModel.hpp"

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <ctime>

namespace tarvo {

namespace {

std::tm localDay(std::chrono::system_clock::time_point instant) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
    std::tm day{};
    ::localtime_r(&seconds, &day);
    return day;
}

} // namespace

// The day of the year alone would match across years, so the year is compared too. 23:30 and 00:30
// the next morning are an hour apart but count as different days.
bool sameLocalDay(std::chrono::system_clock::time_point a, std::chrono::system_clock::time_point b) {
    const std::tm first = localDay(a);
    const std::tm second = localDay(b);
    return first.tm_year == second.tm_year && first.tm_yday == second.tm_yday;
}

AnalyticsViewModel::AnalyticsViewModel(std::shared_ptr<AnalyticsControllerProtocol> controller,
                                       QWidget* window)
    : controller_(std::move(controller)), errorAlert_(new ErrorAlert(window)) {
    if (!window)
        errorAlert_->setParent(this);
    // The alert also signals when it opens, hence the test that it is no longer presented.
    connect(errorAlert_, &ErrorAlert::changed, this, [this] {
        // Closing the alert empties the controller's error; the figures shown before stay.
        if (!errorAlert_->isPresented() && controller_->error())
            controller_->setError(nullptr);
    });
}

// The fetch returns nothing: its figures and any error are left in the controller, where finish
// reads them. An exception just ends the load as well; the alert shows only the error the
// controller holds.
void AnalyticsViewModel::appeared() {
    loading_ = true;
    Q_EMIT changed();
    std::shared_ptr<AnalyticsControllerProtocol> controller = controller_;
    auto finish = [this] {
        // Lowered before the signal, or dataArea() would still answer loading to those who react
        // to it.
        loading_ = false;
        if (controller_->error())
            errorAlert_->present(controller_->error());
        Q_EMIT changed();
        if (onLoaded)
            onLoaded();
    };
    runner_.run<bool>(
        [controller] {
            controller->fetchDownloads();
            return true;
        },
        [finish](bool) { finish(); }, [finish](std::exception_ptr) { finish(); });
}

void AnalyticsViewModel::setSelectedDate(std::optional<TimePoint> date) {
    selectedDate_ = date;
    Q_EMIT changed();
}

// Gives nothing when no listed day matches the date. numberText() then falls back to the total,
// although the title still names the date.
std::optional<DailyDownload> AnalyticsViewModel::selectedDownload() const {
    if (!selectedDate_)
        return std::nullopt;
    for (const DailyDownload& day : controller_->dailyDownloads())
        if (sameLocalDay(day.date, *selectedDate_))
            return day;
    return std::nullopt;
}

QString AnalyticsViewModel::headerTitle() const {
    if (!selectedDate_)
        return "Total";
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(selectedDate_->time_since_epoch());
    const QDate date = QDateTime::fromSecsSinceEpoch(seconds.count()).date();
    return QLocale().toString(date, "ddd, MMMM d");
}

QString AnalyticsViewModel::numberText() const {
    // A day's count has no grouping, the total does: 1234 reads "1234" for a day and "1,234" as a
    // total in a US English locale.
    if (std::optional<DailyDownload> day = selectedDownload())
        return QString::number(day->downloads);
    return QLocale().toString(static_cast<qlonglong>(controller_->totalDownloads()));
}

// Loading wins over figures from before. A total of 0 counts as empty even if the list holds days,
// so a row of zero-height bars is not drawn.
AnalyticsViewModel::DataArea AnalyticsViewModel::dataArea() const {
    if (loading_)
        return DataArea::loading;
    if (controller_->totalDownloads() == 0)
        return DataArea::empty;
    return DataArea::chart;
}

std::optional<double> AnalyticsViewModel::ruleValue() const {
    std::optional<double> average = controller_->averageDownloads();
    // An average of 0.8 gives no line, one of exactly 1 does.
    if (average && *average >= 1)
        return average;
    return std::nullopt;
}

QString AnalyticsViewModel::ruleAnnotation() const {
    // An average of 2.5 reads "avg 3". Without an average the text is "avg 0", but ruleValue() is
    // then empty too and the view does not ask for it.
    return "avg " + QString::number(std::llround(controller_->averageDownloads().value_or(0)));
}

AnalyticsViewModel::BarTint AnalyticsViewModel::barTint(const DailyDownload& day) const {
    std::optional<double> average = controller_->averageDownloads();
    // A day exactly at the average counts as reaching it. With no average there is nothing to fall
    // short of, so the day gets the accent tint.
    if (!average || static_cast<double>(day.downloads) >= *average)
        return BarTint::accent;
    return BarTint::secondary;
}

// Without a selection the bars are at full strength; with one, days other than the selected day
// fade to 0.3.
double AnalyticsViewModel::barOpacity(const DailyDownload& day) const {
    if (!selectedDate_ || sameLocalDay(day.date, *selectedDate_))
        return 1.0;
    return 0.3;
}

} // namespace tarvo
