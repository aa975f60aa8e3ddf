#pragma once

#include <chrono>
#include <cstdint>

namespace tarvo {

/// The downloads of one day; `date` is midnight of that day in the zone it was read in.
struct DailyDownload {
    std::chrono::system_clock::time_point date;
    std::int64_t downloads = 0;

    bool operator==(const DailyDownload&) const = default;
};

} // namespace tarvo
