/*
 * Derives the stable download link of a self-hosted app and converts the app to and from JSON. The
 * link depends on `releases`, which the JSON leaves out, so a freshly decoded app has no link
 * until its releases have been filled in.
 */
#include "Models/LocalApp.hpp"

namespace tarvo {

std::optional<Url> LocalApp::downloadURL() const {
    if (releases.empty())
        return std::nullopt;
    // Relies on the sort putting the newest release first. The element is copied so that it does
    // not depend on the sorted list's lifetime.
    const auto newest = sortedByBundleVersion(releases).front();
    if (!newest.downloadURL)
        return std::nullopt;
    // For the name "Sample App" and a newest package ending in ".dmg" the file name is "Sample
    // App.dmg". If the newest release has no URL, older ones are not tried.
    return storage.downloadURL(name + "." + newest.downloadURL->pathExtension());
}

LocalApp LocalApp::mock() {
    return LocalApp{.bundleIdentifier = "com.example.SampleApp",
                    .edDSAPublicKey = std::nullopt,
                    .iconURL = std::nullopt,
                    .id = *Uuid::parse("0B7A4D8E-2C3F-4A5B-8D6E-7F8091A2B3C4"),
                    .name = "Sample App",
                    .releases = {},
                    .storage = StorageConfiguration::mock()};
}

void to_json(Json& out, const LocalApp& app) {
    out = json::ObjectWriter()
              .set("bundleIdentifier", app.bundleIdentifier)
              .setIfPresent("edDSAPublicKey", app.edDSAPublicKey)
              .setIfPresent("iconURL", app.iconURL)
              .set("id", app.id)
              .set("name", app.name)
              .set("storage", app.storage)
              .take();
}

// Designated initializers must follow the declaration order of LocalApp, and the members are read
// in that order.
LocalApp LocalApp::fromJson(const Json& in) {
    json::ObjectReader reader(in);
    return LocalApp{.bundleIdentifier = reader.required<std::string>("bundleIdentifier"),
                    .edDSAPublicKey = reader.optional<std::string>("edDSAPublicKey"),
                    .iconURL = reader.optional<Url>("iconURL"),
                    .id = reader.required<Uuid>("id"),
                    .name = reader.required<std::string>("name"),
                    .releases = {},
                    .storage = reader.required<StorageConfiguration>("storage")};
}

} // namespace tarvo
