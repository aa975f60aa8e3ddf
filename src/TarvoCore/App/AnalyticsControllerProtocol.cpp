/*
 * Derives the mean daily downloads from the list that the implementing class supplies.
 */
#include "TarvoCore/App/AnalyticsControllerProtocol.hpp"

namespace tarvo {

std::optional<double> AnalyticsControllerProtocol::averageDownloads() const {
    const std::vector<DailyDownload>& days = dailyDownloads();
    if (days.size() < 7)
        return std::nullopt;
    std::int64_t sum = 0;
    for (const DailyDownload& day : days)
        sum += day.downloads;
    // Converted before dividing to keep the fraction: 10 downloads over 7 days give about 1.43,
    // not 1.
    const double average = static_cast<double>(sum) / static_cast<double>(days.size());
    if (average > 0)
        return average;
    return std::nullopt;
}

} // namespace tarvo
