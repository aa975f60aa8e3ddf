/*
 * Converts the disk-image configuration to a JSON object and back. The two functions share nothing
 * but the key names, so a key renamed or added in one must be changed in the other, or a saved
 * configuration no longer reads back.
 */
#include "TarvoDMG/DMGConfiguration.hpp"

#include "Platform/JsonCoding.hpp"

namespace tarvo {

void to_json(Json& json, const DMGConfiguration& c) {
    json = json::ObjectWriter()
               .setIfPresent("volumeName", c.volumeName)
               .setIfPresent("volumeIcon", c.volumeIcon)
               .set("windowWidth", c.windowWidth)
               .set("windowHeight", c.windowHeight)
               .set("windowX", c.windowX)
               .set("windowY", c.windowY)
               .set("iconSize", c.iconSize)
               .set("textSize", c.textSize)
               .set("appIconX", c.appIconX)
               .set("appIconY", c.appIconY)
               .set("applicationsLinkX", c.applicationsLinkX)
               .set("applicationsLinkY", c.applicationsLinkY)
               .setIfPresent("backgroundImage", c.backgroundImage)
               .take();
}

// Each integer gets an initializer from the reader, so the struct's own defaults, such as 600 for
// windowWidth, do not fill in for a missing key.
DMGConfiguration DMGConfiguration::fromJson(const Json& json) {
    json::ObjectReader reader(json);
    // Designated initializers must follow the order in which the struct declares its fields, so
    // moving a field there means moving its line here.
    return DMGConfiguration{
        .volumeName = reader.optional<std::string>("volumeName"),
        .volumeIcon = reader.optional<Url>("volumeIcon"),
        .windowWidth = reader.required<std::int64_t>("windowWidth"),
        .windowHeight = reader.required<std::int64_t>("windowHeight"),
        .windowX = reader.required<std::int64_t>("windowX"),
        .windowY = reader.required<std::int64_t>("windowY"),
        .iconSize = reader.required<std::int64_t>("iconSize"),
        .textSize = reader.required<std::int64_t>("textSize"),
        .appIconX = reader.required<std::int64_t>("appIconX"),
        .appIconY = reader.required<std::int64_t>("appIconY"),
        .applicationsLinkX = reader.required<std::int64_t>("applicationsLinkX"),
        .applicationsLinkY = reader.required<std::int64_t>("applicationsLinkY"),
        .backgroundImage = reader.optional<Url>("backgroundImage"),
    };
}

} // namespace tarvo
