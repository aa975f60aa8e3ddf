#include "Appcast/AppcastItem.hpp"

namespace tarvo {

void to_json(Json& out, const AppcastItem& item) {
    out = json::ObjectWriter()
              .set("title", item.title)
              .set("pubDate", item.pubDate)
              .set("releaseNotes", item.releaseNotes)
              .set("enclosureURL", item.enclosureURL)
              .set("enclosureLength", item.enclosureLength)
              .set("version", item.version)
              .set("shortVersionString", item.shortVersionString)
              .set("minimumSystemVersion", item.minimumSystemVersion)
              .set("edSignature", item.edSignature)
              .setIfPresent("channel", item.channel)
              .set("isPhasedRollout", item.isPhasedRollout)
              .set("isCritical", item.isCritical)
              .set("isPublished", item.isPublished)
              .take();
}

void from_json(const Json& in, AppcastItem& item) {
    json::ObjectReader reader(in);
    AppcastItem decoded;
    decoded.title = reader.required<std::string>("title");
    decoded.pubDate = reader.required<AppcastItem::Date>("pubDate");
    decoded.releaseNotes = reader.required<std::string>("releaseNotes");
    decoded.enclosureURL = reader.required<Url>("enclosureURL");
    decoded.enclosureLength = reader.required<std::int64_t>("enclosureLength");
    decoded.version = reader.required<std::int64_t>("version");
    decoded.shortVersionString = reader.required<std::string>("shortVersionString");
    decoded.minimumSystemVersion = reader.required<std::string>("minimumSystemVersion");
    decoded.edSignature = reader.required<std::string>("edSignature");
    decoded.channel = reader.optional<std::string>("channel");
    decoded.isPhasedRollout = reader.required<bool>("isPhasedRollout");
    decoded.isCritical = reader.required<bool>("isCritical");
    decoded.isPublished = reader.required<bool>("isPublished");
    item = std::move(decoded);
}

} // namespace tarvo
