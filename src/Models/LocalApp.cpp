#include "Models/LocalApp.hpp"

namespace tarvo {

std::optional<Url> LocalApp::downloadURL() const {
    if (releases.empty())
        return std::nullopt;
    const auto newest = sortedByBundleVersion(releases).front();
    if (!newest.downloadURL)
        return std::nullopt;
    return storage.downloadURL(name + "." + newest.downloadURL->pathExtension());
}

LocalApp LocalApp::mock() {
    LocalApp app;
    app.bundleIdentifier = "com.example.SampleApp";
    app.id = *Uuid::parse("0B7A4D8E-2C3F-4A5B-8D6E-7F8091A2B3C4");
    app.name = "Sample App";
    app.storage = StorageConfiguration::mock();
    return app;
}

void to_json(Json &out, const LocalApp &app) {
    out = json::ObjectWriter()
              .set("bundleIdentifier", app.bundleIdentifier)
              .setIfPresent("edDSAPublicKey", app.edDSAPublicKey)
              .setIfPresent("iconURL", app.iconURL)
              .set("id", app.id)
              .set("name", app.name)
              .set("storage", app.storage)
              .take();
}

void from_json(const Json &in, LocalApp &app) {
    json::ObjectReader reader(in);
    LocalApp decoded;
    decoded.bundleIdentifier = reader.required<std::string>("bundleIdentifier");
    decoded.edDSAPublicKey = reader.optional<std::string>("edDSAPublicKey");
    decoded.iconURL = reader.optional<Url>("iconURL");
    decoded.id = reader.required<Uuid>("id");
    decoded.name = reader.required<std::string>("name");
    decoded.storage = reader.required<StorageConfiguration>("storage");
    app = std::move(decoded);
}

} // namespace tarvo
