/*
 * Maps an AppcastItem to a JSON object and back under the same key names, so a field added to the
 * record needs an entry in both functions.
 */
#include "Appcast/AppcastItem.hpp"

namespace tarvo {

// An absent channel leaves its key out, which the reader accepts for that key alone.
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

// The initializers have to follow the declaration order of the struct's fields, or the code does
// not compile. A field with a default that is forgotten here would still compile and silently keep
// that default, so a stored true for a flag would come back as false.
AppcastItem AppcastItem::fromJson(const Json& in) {
    json::ObjectReader reader(in);
    return AppcastItem{.title = reader.required<std::string>("title"),
                       .pubDate = reader.required<Date>("pubDate"),
                       .releaseNotes = reader.required<std::string>("releaseNotes"),
                       .enclosureURL = reader.required<Url>("enclosureURL"),
                       .enclosureLength = reader.required<std::int64_t>("enclosureLength"),
                       .version = reader.required<std::int64_t>("version"),
                       .shortVersionString = reader.required<std::string>("shortVersionString"),
                       .minimumSystemVersion = reader.required<std::string>("minimumSystemVersion"),
                       .edSignature = reader.required<std::string>("edSignature"),
                       .channel = reader.optional<std::string>("channel"),
                       .isPhasedRollout = reader.required<bool>("isPhasedRollout"),
                       .isCritical = reader.required<bool>("isCritical"),
                       .isPublished = reader.required<bool>("isPublished")};
}

} // namespace tarvo
