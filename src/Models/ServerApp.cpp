#include "Models/ServerApp.hpp"

#include "BuildConfig.hpp"

namespace tarvo {

std::optional<Url> ServerApp::downloadURL() const {
    auto host = appcastURL.host();
    if (!host || host->empty()) {
        const auto api = Url::parse(build::apiBaseUrl);
        host = api ? api->host() : std::nullopt;
    }
    if (!host)
        return std::nullopt;
    // The bundle identifier goes in unchanged; a text that does not parse gives no link.
    return Url::parse("https://" + *host + "/v1/apps/" + bundleIdentifier + "/download");
}

ServerApp ServerApp::mock() {
    ServerApp app;
    app.id = *Uuid::parse("3E6F1A2B-4C5D-4E7F-8A9B-0C1D2E3F4A5B");
    app.name = "Sample App";
    app.bundleIdentifier = "com.example.SampleApp";
    app.appcastURL = *Url::parse("https://api.tarvo.example/v1/apps/com.example.SampleApp/appcast.xml");
    app.releases = {Release::mock(), Release::mock2()};
    return app;
}

void to_json(Json &out, const ServerApp &app) {
    // stripeSecretKey and stripeWebhookSecret are never written.
    out = json::ObjectWriter()
              .set("id", app.id)
              .set("name", app.name)
              .set("bundleIdentifier", app.bundleIdentifier)
              .setIfPresent("edDSAPublicKey", app.edDSAPublicKey)
              .setIfPresent("fullReleaseNotesURL", app.fullReleaseNotesURL)
              .setIfPresent("iconURL", app.iconURL)
              .set("appcastURL", app.appcastURL)
              .setIfPresent("customDomain", app.customDomain)
              .setIfPresent("licensePublicKey", app.licensePublicKey)
              .set("stripeManagedPayments", app.stripeManagedPayments)
              .set("releases", app.releases)
              .take();
}

void from_json(const Json &in, ServerApp &app) {
    json::ObjectReader reader(in);
    ServerApp decoded;
    decoded.id = reader.required<Uuid>("id");
    decoded.name = reader.required<std::string>("name");
    decoded.bundleIdentifier = reader.required<std::string>("bundleIdentifier");
    decoded.edDSAPublicKey = reader.optional<std::string>("edDSAPublicKey");
    decoded.fullReleaseNotesURL = reader.optional<Url>("fullReleaseNotesURL");
    decoded.iconURL = reader.optional<Url>("iconURL");
    decoded.appcastURL = reader.required<Url>("appcastURL");
    decoded.customDomain = reader.optional<std::string>("customDomain");
    decoded.licensePublicKey = reader.optional<std::string>("licensePublicKey");
    decoded.stripeSecretKey = reader.optional<SecretText>("stripeSecretKey");
    decoded.stripeWebhookSecret = reader.optional<SecretText>("stripeWebhookSecret");
    decoded.stripeManagedPayments = reader.required<bool>("stripeManagedPayments");
    decoded.releases = reader.required<std::vector<Release>>("releases");
    app = std::move(decoded);
}

} // namespace tarvo
