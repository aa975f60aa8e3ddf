/*
 * Converts download counts to and from JSON, keeping the days that cannot be read beside the
 * readable ones so that writing can put both back.
 */
#include "TarvoAPI/DownloadRecords.hpp"

namespace tarvo {

void to_json(Json& out, const DownloadsResponse::DailyDownloads& day) {
    out = json::ObjectWriter().set("date", day.date).set("downloads", day.downloads).take();
}

void from_json(const Json& in, DownloadsResponse::DailyDownloads& day) {
    json::ObjectReader reader(in);
    day.date = reader.required<std::string>("date");
    day.downloads = reader.required<std::int64_t>("downloads");
}

void to_json(Json& out, const DownloadsResponse& downloads) {
    out = json::ObjectWriter()
              .set("total", downloads.total)
              .setJson("daily", json::encodeEntries(downloads.daily, downloads.unreadableDays))
              .take();
}

void from_json(const Json& in, DownloadsResponse& downloads) {
    json::ObjectReader reader(in);
    downloads.total = reader.required<std::int64_t>("total");
    // Entries that cannot be read land in unreadableDays. The total is taken as sent and not
    // compared with the days, whose sum may therefore differ.
    downloads.daily = reader.entries<DownloadsResponse::DailyDownloads>("daily", downloads.unreadableDays);
}

} // namespace tarvo
