/*
 * Fetches the download figures of one app and publishes them as observed properties. Each day's
 * text becomes a local midnight through readDay(), and entries that name no real day are left out
 * of the list. A failed request sets the error and leaves the earlier figures in place.
 */
#include "TarvoCore/App/AnalyticsController.hpp"

#include <cctype>
#include <ctime>

namespace tarvo {

std::optional<std::chrono::system_clock::time_point> AnalyticsController::readDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    const auto number = [&](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    std::tm day{};
    // std::tm counts years from 1900 and months from 0: "2024-03-05" is stored as 124, 2 and 5.
    day.tm_year = number(0, 4) - 1900;
    day.tm_mon = number(5, 2) - 1;
    day.tm_mday = number(8, 2);
    // A negative value lets mktime find out whether daylight saving time applies on that day.
    day.tm_isdst = -1;
    // Copied first because mktime normalizes its argument in place: 2024-02-30 comes back as 1
    // March, so month 1 has become 2 and the comparison rejects it.
    const int month = day.tm_mon;
    const int dayOfMonth = day.tm_mday;
    // The user's own zone (TZ or the system's), as the day is one of their calendar.
    const std::time_t seconds = std::mktime(&day);
    if (seconds == static_cast<std::time_t>(-1) || day.tm_mon != month || day.tm_mday != dayOfMonth)
        return std::nullopt; // not a real day, such as 2024-02-30
    return std::chrono::system_clock::from_time_t(seconds);
}

void AnalyticsController::fetchDownloads() {
    write(isLoading_, true, "isLoading");
    try {
        const DownloadsResponse response = apiClient_->fetchDownloads(appID_);
        std::vector<DailyDownload> days;
        for (const DownloadsResponse::DailyDownloads& entry : response.daily)
            if (std::optional<std::chrono::system_clock::time_point> date = readDay(entry.date))
                days.push_back({*date, entry.downloads});
        // The service's own total, not a sum of the list, so a day left out above does not lower
        // it.
        write(totalDownloads_, response.total, "totalDownloads");
        writeAlways(dailyDownloads_, std::move(days), "dailyDownloads");
        if (std::exception_ptr unreadable = unreadableEntriesNotice(response.unreadableDays, entryNoun::day))
            setError(unreadable);
    } catch (const std::exception&) {
        setError(std::current_exception());
    }
    write(isLoading_, false, "isLoading");
}

} // namespace tarvo
