/*
 * Checks how download figures are averaged, how a day's text becomes an instant, and what a fetch
 * keeps. The average is taken on a stub with fixed days, while fetching runs the real controller
 * against a fake service. Days are read in the process's time zone, so the tests set TZ before
 * they read one. The fetch test takes one controller through a success, an identical answer and a
 * refusal, each step building on the state before it.
 */
#include "TarvoCore/App/AnalyticsController.hpp"

#include "Platform/Dates.hpp"

#include "ControllerTestSupport.hpp"

#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>

namespace tarvo {
namespace {

using test::apiErrorKind;

// The total is fixed at 0, so averageDownloads(), which the base class supplies, has to add up the
// days itself.
class FixedDays : public AnalyticsControllerProtocol {
public:
    const std::vector<DailyDownload>& dailyDownloads() const override { return days; }
    const std::exception_ptr& error() const override { return failure; }
    void setError(std::exception_ptr error) override { failure = error; }
    bool isLoading() const override { return false; }
    std::int64_t totalDownloads() const override { return 0; }
    void fetchDownloads() override {}

    std::vector<DailyDownload> days;
    std::exception_ptr failure;
};

TEST(AnalyticsController, AverageNeedsAWeekOfDaysWithDownloads) {
    // Six days are too few; seven give 28 / 7 = 4.0. Days without downloads count in the divisor,
    // as in 8 / 8 = 1.0, but eight empty days have no average.
    const std::vector<std::pair<std::vector<std::int64_t>, std::optional<double>>> cases{
        {{1, 2, 3, 4, 5, 6}, std::nullopt},
        {{1, 2, 3, 4, 5, 6, 7}, 4.0},
        {{0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {{0, 0, 0, 0, 0, 0, 0, 8}, 1.0},
    };
    for (const auto& [counts, average] : cases) {
        FixedDays f;
        for (std::int64_t count : counts)
            f.days.push_back({{}, count});
        EXPECT_EQ(f.averageDownloads(), average) << counts.size();
    }
}

TEST(AnalyticsController, ADayIsMidnightInTheUsersTimeZone) {
    // New York is five hours behind UTC on this date, so its midnight is 05:00Z; Tokyo is nine
    // ahead, so its midnight still falls on 29 February in UTC.
    const struct {
        const char* zone;
        const char* instant;
    } cases[] = {{"UTC", "2024-03-01T00:00:00Z"},
                 {"America/New_York", "2024-03-01T05:00:00Z"},
                 {"Asia/Tokyo", "2024-02-29T15:00:00Z"}};
    for (const auto& c : cases) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        EXPECT_EQ(AnalyticsController::readDay("2024-03-01"), parseIso8601(c.instant)) << c.zone;
    }
    for (const char* text : {"01/03/2024", "2024-3-1", "2024-02-30", "2024-13-01", "", "2024-03-01T00:00"})
        EXPECT_FALSE(AnalyticsController::readDay(text)) << text;
}

TEST(AnalyticsController, FetchKeepsReadableDaysAndTheServicesTotal) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    test::ServiceSession s;
    const Uuid app = s.addApp();
    s.service.setDownloads(app.toString(), test::FakeService::Json::parse(R"([
        {"date": "2024-03-02", "downloads": 5},
        {"date": "01/03/2024", "downloads": 7},
        {"date": "2024-03-01", "downloads": 2}])"));
    AnalyticsController controller(s.client, app);
    EXPECT_TRUE(controller.isLoading());
    EXPECT_EQ(controller.totalDownloads(), 0);

    test::Notifications notified(controller);
    controller.fetchDownloads();
    // 5 + 7 + 2: the day with the unreadable date counts in the total though the list leaves it
    // out.
    EXPECT_EQ(controller.totalDownloads(), 14);
    ASSERT_EQ(controller.dailyDownloads().size(), 2u);
    EXPECT_EQ(controller.dailyDownloads()[0], (DailyDownload{*parseIso8601("2024-03-02T00:00:00Z"), 5}));
    EXPECT_EQ(controller.dailyDownloads()[1].downloads, 2); // the service's order, not sorted
    EXPECT_FALSE(controller.isLoading());

    // The same figures again: the total and the flag's final value are unchanged, the list
    // notifies on every write.
    notified.reset();
    controller.fetchDownloads();
    EXPECT_EQ(notified["totalDownloads"], 0);
    EXPECT_EQ(notified["dailyDownloads"], 1);
    // One notification for the change to true and one for the change back to false.
    EXPECT_EQ(notified["isLoading"], 2);

    s.service.failWith("GET", "/v1/apps/" + app.toString() + "/downloads", 401);
    controller.fetchDownloads();
    EXPECT_EQ(apiErrorKind(controller.error()), APIError::Kind::unauthorized);
    EXPECT_EQ(controller.totalDownloads(), 14);
    EXPECT_EQ(controller.dailyDownloads().size(), 2u);
    EXPECT_FALSE(controller.isLoading());
}

} // namespace
} // namespace tarvo
