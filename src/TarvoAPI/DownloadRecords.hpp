#pragma once

#include "TarvoAPI/RecordCoding.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {

/// An app's download counts: the total and one entry per day, in the service's order.
struct DownloadsResponse {
    struct DailyDownloads {
        /// The day as the service writes it ("yyyy-MM-dd"); passed on unparsed.
        std::string date;
        std::int64_t downloads = 0;

        bool operator==(const DailyDownloads&) const = default;
    };

    std::int64_t total = 0;
    std::vector<DailyDownloads> daily;
    /// The days of the list that could not be read, as they came; written back in place.
    std::vector<json::UnreadableEntry> unreadableDays;

    bool operator==(const DownloadsResponse&) const = default;
};

void to_json(Json& out, const DownloadsResponse::DailyDownloads& day);
void from_json(const Json& in, DownloadsResponse::DailyDownloads& day);
void to_json(Json& out, const DownloadsResponse& downloads);
void from_json(const Json& in, DownloadsResponse& downloads);

} // namespace tarvo
