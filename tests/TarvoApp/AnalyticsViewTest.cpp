/*
 * Checks how download figures become what the analytics page shows: the average rule, bar tint and
 * opacity, header texts, loading states and, last, the painted chart. Most model tests write days
 * and total straight into a fake controller and ask the model again, with no load in between. The
 * loading test goes through appeared(), which finishes later and reports through onLoaded, so it
 * must process events before it looks at the outcome. The chart is tested apart from the model, by
 * its geometry and by pixels of a rendered image.
 */
#include "TarvoApp/Analytics/AnalyticsViewModel.hpp"
#include "TarvoApp/Analytics/DownloadsChart.hpp"
#include "TarvoCore/App/AnalyticsController.hpp"
#include "TarvoCore/App/MockAnalyticsController.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <gmock/gmock.h>

#include <QImage>
#include <QLocale>
#include <QPixmap>

#include <cstdlib>
#include <ctime>

using namespace tarvo;
using namespace tarvo::test;
using Model = AnalyticsViewModel;

namespace {

/// Counts its loads and fails one when told.
class FakeAnalytics : public MockAnalyticsController {
public:
    // The failure is stored, not thrown, and days and total stay as the test set them. failNext is
    // not reset here, so further loads would fail too.
    void fetchDownloads() override {
        ++fetches;
        if (failNext)
            failure = std::make_exception_ptr(std::runtime_error("The service is down."));
    }
    // Atomic, so the count stays well defined should a load run on another thread than the test
    // reading it.
    std::atomic<int> fetches = 0;
    bool failNext = false;
};

/// Local midnight of a "yyyy-MM-dd" day, as the controller reads it.
std::chrono::system_clock::time_point day(const char* text) { return *AnalyticsController::readDay(text); }

// Steps by a fixed 24 hours from January 1: {3, 1500} gives 3 for the 1st and 1500 for the 2nd.
// Entries keep to local midnight only while no clock change falls between them.
std::vector<DailyDownload> counts(std::vector<std::int64_t> values) {
    std::vector<DailyDownload> days;
    const auto first = day("2025-01-01");
    for (std::size_t i = 0; i < values.size(); ++i)
        days.push_back({first + std::chrono::hours(24 * static_cast<int>(i)), values[i]});
    return days;
}

/// `first` days of `a`, then `second` days of `b`.
std::vector<std::int64_t> runs(int first, std::int64_t a, int second, std::int64_t b) {
    // Parentheses choose the count-and-value constructor; braces would ask for a list of two
    // elements.
    std::vector<std::int64_t> values(static_cast<std::size_t>(first), a);
    values.insert(values.end(), static_cast<std::size_t>(second), b);
    return values;
}

// Members are initialised in declaration order, so controller has to stay above model. The comma
// expression calls application() first and then yields controller as the model's single argument.
struct Page {
    std::shared_ptr<FakeAnalytics> controller = std::make_shared<FakeAnalytics>();
    Model model{(application(), controller)};
};

TEST(AnalyticsViewModel, TheAverageRuleNeedsSevenDaysAndAnAverageOfAtLeastOne) {
    struct Case {
        std::vector<std::int64_t> values;
        std::optional<double> rule;
        const char* annotation;
    };
    const Case cases[] = {
        {runs(6, 5, 0, 0), std::nullopt, ""}, // six days: no average
        {runs(7, 0, 0, 0), std::nullopt, ""}, // nothing downloaded
        {runs(4, 1, 4, 0), std::nullopt, ""}, // 0.5: below one
        {runs(7, 1, 0, 0), 1.0, "avg 1"},     // exactly one is drawn
        {runs(4, 12, 4, 13), 12.5, "avg 13"}, // halves away from zero
        {runs(51, 12, 49, 13), 12.49, "avg 12"},
    };
    Page p;
    for (const Case& c : cases) {
        // The same model serves all rows, so these checks pass only if it works from the
        // controller's current days. The last row gives (51 * 12 + 49 * 13) / 100 = 12.49.
        p.controller->days = counts(c.values);
        ASSERT_EQ(p.model.ruleValue().has_value(), c.rule.has_value()) << c.values.size();
        if (c.rule) {
            EXPECT_DOUBLE_EQ(*p.model.ruleValue(), *c.rule);
            EXPECT_EQ(p.model.ruleAnnotation(), c.annotation);
        }
    }
}

TEST(AnalyticsViewModel, BarsBelowTheAverageTakeTheSecondaryTintEvenWithoutARule) {
    Page p;
    p.controller->days = counts(runs(4, 1, 4, 0)); // average 0.5: no rule
    EXPECT_EQ(p.model.barTint(p.controller->days[0]), Model::BarTint::accent);
    EXPECT_EQ(p.model.barTint(p.controller->days[7]), Model::BarTint::secondary);

    // Six days are too few for an average. Were 27 / 6 = 4.5 used anyway, the three days of 0
    // would turn secondary.
    p.controller->days = counts(runs(3, 0, 3, 9)); // no average: every bar accent
    for (const DailyDownload& d : p.controller->days)
        EXPECT_EQ(p.model.barTint(d), Model::BarTint::accent);

    p.controller->days = counts({10, 10, 10, 10, 10, 10, 10}); // equal to the average: accent
    EXPECT_EQ(p.model.barTint(p.controller->days[0]), Model::BarTint::accent);
}

TEST(AnalyticsViewModel, TheSelectionPicksTheDayItsTitleAndNumberAndFadesTheRest) {
    // Day names and digit grouping follow the default locale, which is global to the process. Only
    // EXPECT checks follow, so the reset at the end is reached even after a mismatch.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Page p;
    p.controller->days = counts({3, 1500});
    // Deliberately not 3 + 1500, so the header can only have taken its number from total.
    p.controller->total = 12345;
    EXPECT_EQ(p.model.headerTitle(), "Total");
    EXPECT_EQ(p.model.numberText(), "12,345");
    EXPECT_EQ(p.model.barOpacity(p.controller->days[0]), 1.0);

    // Any instant of the second day selects it.
    p.model.setSelectedDate(p.controller->days[1].date + std::chrono::hours(15));
    EXPECT_EQ(p.model.headerTitle(), "Thu, January 2");
    EXPECT_EQ(p.model.numberText(), "1500"); // a plain count, no grouping
    EXPECT_EQ(p.model.barOpacity(p.controller->days[1]), 1.0);
    EXPECT_EQ(p.model.barOpacity(p.controller->days[0]), 0.3);

    // A day without an entry: its date, but the total, and every bar faded.
    p.model.setSelectedDate(day("2025-01-14"));
    EXPECT_EQ(p.model.headerTitle(), "Tue, January 14");
    EXPECT_EQ(p.model.numberText(), "12,345");
    EXPECT_EQ(p.model.barOpacity(p.controller->days[1]), 0.3);

    p.model.setSelectedDate(std::nullopt);
    EXPECT_EQ(p.model.headerTitle(), "Total");
    EXPECT_EQ(p.model.barOpacity(p.controller->days[0]), 1.0);
    QLocale::setDefault(QLocale::c());
}

TEST(AnalyticsViewModel, DaysMatchTheSelectionAtLocalMidnightInEveryZone) {
    const char* saved = std::getenv("TZ");
    // Copied before the first setenv, which may invalidate the pointer from getenv. Afterwards
    // saved only tells whether TZ was set at all.
    const std::string previous = saved ? saved : "";
    for (const char* zone : {"America/Los_Angeles", "Asia/Tokyo"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        Page p;
        // In Los Angeles the clocks go forward on March 9, 2025, so that day lasts 23 hours.
        // Counting 24 hours from its midnight would run to 01:00 on the 10th.
        p.controller->days = {{day("2025-03-09"), 4}, {day("2025-03-10"), 9}};
        p.controller->total = 13;
        p.model.setSelectedDate(day("2025-03-10") + std::chrono::minutes(23 * 60 + 59));
        ASSERT_TRUE(p.model.selectedDownload()) << zone;
        EXPECT_EQ(p.model.selectedDownload()->downloads, 9) << zone;
        p.model.setSelectedDate(day("2025-03-10") - std::chrono::minutes(1));
        EXPECT_EQ(p.model.selectedDownload()->downloads, 4) << zone;
    }
    if (saved)
        ::setenv("TZ", previous.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(AnalyticsViewModel, TheDataAreaShowsLoadingThenEmptyOrTheChartAndAFailureInTheAlert) {
    Page p;
    int loads = 0;
    p.model.onLoaded = [&] { ++loads; };
    p.controller->days = counts({4});
    p.model.appeared();
    // Checked before any event is processed: appeared() itself has to switch to loading.
    EXPECT_EQ(p.model.dataArea(), Model::DataArea::loading); // even with older data
    ASSERT_TRUE(processEventsUntil([&] { return loads == 1; }));
    EXPECT_EQ(p.model.dataArea(), Model::DataArea::empty); // a total of 0, whatever the days
    // Total and days now contradict each other the other way round, which shows that total alone
    // chooses between empty and chart.
    p.controller->total = 4;
    p.controller->days.clear();
    EXPECT_EQ(p.model.dataArea(), Model::DataArea::chart); // an empty chart

    p.controller->failNext = true;
    p.model.appeared();
    // onLoaded is expected after a failed load as well; otherwise this wait would not end in
    // success.
    ASSERT_TRUE(processEventsUntil([&] { return loads == 2; }));
    ASSERT_TRUE(p.model.errorAlert().isPresented());
    EXPECT_EQ(*p.model.errorAlert().message(), "The service is down.");
    p.model.errorAlert().dismiss();
    // Dismissing the alert must also clear the failure held by the controller.
    EXPECT_EQ(p.controller->failure, nullptr);
    EXPECT_EQ(p.controller->fetches, 2);
}

} // namespace

TEST(DownloadsChart, BarsAreRoundedAndTheAverageLabelStandsBesideTheLastBar) {
    application();
    DownloadsChart chart;
    chart.resize(400, 200);
    const QColor blue(0x0a, 0x84, 0xff);
    // The last bar is the tallest: a label at the line's end would sit on it.
    chart.setData({{10, blue}, {30, blue}, {40, blue}}, DownloadsChart::Rule{20, "avg 20"});
    const std::vector<QRectF> bars = chart.barRects();
    ASSERT_EQ(bars.size(), 3u);
    const QRectF label = chart.ruleLabelRect();
    ASSERT_FALSE(label.isEmpty());
    for (const QRectF& bar : bars)
        EXPECT_FALSE(label.intersects(bar));
    // Widget y coordinates grow downwards, so a smaller bottom is higher up.
    EXPECT_LE(label.bottom(), chart.ruleY());     // above the line
    EXPECT_NEAR(label.right(), chart.width(), 1); // at its trailing end

    const QImage image = chart.grab().toImage();
    const QRectF& last = bars.back();
    // Makes sure the top centre lies clear of both rounded corners, without which the pixel checks
    // below would prove nothing.
    ASSERT_GT(last.width(), 2 * DownloadsChart::cornerRadius);
    EXPECT_NE(image.pixelColor(QPoint(int(last.left()) + 1, int(last.top()) + 1)), blue); // the corner is cut
    EXPECT_EQ(image.pixelColor(QPoint(int(last.center().x()), int(last.top()) + 2)), blue);
    EXPECT_EQ(image.pixelColor(QPoint(int(last.left()) + 1, int(last.center().y()))), blue);

    // Without an average there is no label and the bars take the whole width.
    chart.setData({{10, blue}}, std::nullopt);
    EXPECT_TRUE(chart.ruleLabelRect().isEmpty());
    // A single bar is centred only if no room is still kept for a label at the right.
    EXPECT_NEAR(chart.barRects().front().center().x(), chart.width() / 2.0, 1);
}
