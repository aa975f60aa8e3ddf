/*
 * Converts a service-hosted app to and from its JSON object and builds its download link. The two
 * conversions are not mirror images: decoding fills the Stripe secrets and encoding drops them, so
 * an app written out and read back comes back without them. Neither touches unreadableReleases, so
 * a freshly decoded app has that list empty. An optional member that is absent gets no key in the
 * output.
 */
#include "Models/ServerApp.hpp"

#include "BuildConfig.hpp"

namespace tarvo {

std::optional<Url> ServerApp::downloadURL() const {
    auto host = appcastURL.percentEncodedHost();
    // An appcast address without a host, or with an empty one, borrows the host of the service's
    // API address. The link's scheme is https in either case, whatever the source address used.
    if (!host || host->empty()) {
        const auto api = Url::parse(build::apiBaseUrl);
        host = api ? api->percentEncodedHost() : std::nullopt;
    }
    if (!host)
        return std::nullopt;
    // The bundle identifier goes in unchanged; a text that does not parse gives no link.
    return Url::parse("https://" + *host + "/v1/apps/" + bundleIdentifier + "/download");
}

ServerApp ServerApp::mock() {
    // The dereference relies on the literal being a well-formed UUID. Optional members not named
    // here stay absent.
    return ServerApp{.id = *Uuid::parse("3E6F1A2B-4C5D-4E7F-8A9B-0C1D2E3F4A5B"),
                     .name = "Sample App",
                     .bundleIdentifier = "com.example.SampleApp",
                     .appcastURL =
                         Url::constant("https://api.tarvo.example/v1/apps/com.example.SampleApp/appcast.xml"),
                     .releases = {Release::mock(), Release::mock2()}};
}

void to_json(Json& out, const ServerApp& app) {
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

// The braces evaluate the members in the order written, so when several are bad the error is about
// the first of them.
ServerApp ServerApp::fromJson(const Json& in) {
    json::ObjectReader reader(in);
    return ServerApp{.id = reader.required<Uuid>("id"),
                     .name = reader.required<std::string>("name"),
                     .bundleIdentifier = reader.required<std::string>("bundleIdentifier"),
                     .edDSAPublicKey = reader.optional<std::string>("edDSAPublicKey"),
                     .fullReleaseNotesURL = reader.optional<Url>("fullReleaseNotesURL"),
                     .iconURL = reader.optional<Url>("iconURL"),
                     .appcastURL = reader.required<Url>("appcastURL"),
                     .customDomain = reader.optional<std::string>("customDomain"),
                     .licensePublicKey = reader.optional<std::string>("licensePublicKey"),
                     .stripeSecretKey = reader.optional<SecretText>("stripeSecretKey"),
                     .stripeWebhookSecret = reader.optional<SecretText>("stripeWebhookSecret"),
                     .stripeManagedPayments = reader.required<bool>("stripeManagedPayments"),
                     .releases = reader.required<std::vector<Release>>("releases")};
}

} // namespace tarvo
