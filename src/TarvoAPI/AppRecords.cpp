#include "TarvoAPI/AppRecords.hpp"

namespace tarvo {

void to_json(Json& out, const AppResponse& app) {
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
              .setIfPresent("stripeSecretKey", app.stripeSecretKey)
              .setIfPresent("stripeWebhookSecret", app.stripeWebhookSecret)
              .set("stripeManagedPayments", app.stripeManagedPayments)
              .set("releases", app.releases)
              .take();
}

void from_json(const Json& in, AppResponse& app) {
    json::ObjectReader reader(in);
    AppResponse out;
    out.id = reader.required<Uuid>("id");
    out.name = reader.required<std::string>("name");
    out.bundleIdentifier = reader.required<std::string>("bundleIdentifier");
    out.edDSAPublicKey = reader.optional<std::string>("edDSAPublicKey");
    out.fullReleaseNotesURL = reader.optional<Url>("fullReleaseNotesURL");
    out.iconURL = reader.optional<Url>("iconURL");
    out.appcastURL = reader.required<Url>("appcastURL");
    out.customDomain = reader.optional<std::string>("customDomain");
    out.licensePublicKey = reader.optional<std::string>("licensePublicKey");
    out.stripeSecretKey = reader.optional<SecretText>("stripeSecretKey");
    out.stripeWebhookSecret = reader.optional<SecretText>("stripeWebhookSecret");
    out.stripeManagedPayments = reader.required<bool>("stripeManagedPayments");
    out.releases = reader.required<std::vector<ReleaseResponse>>("releases");
    app = std::move(out);
}

void to_json(Json& out, const CreateAppRequest& request) {
    out = json::ObjectWriter()
              .set("name", request.name)
              .set("bundleIdentifier", request.bundleIdentifier)
              .set("edDSAPublicKey", request.edDSAPublicKey)
              .take();
}

void from_json(const Json& in, CreateAppRequest& request) {
    json::ObjectReader reader(in);
    request.name = reader.required<std::string>("name");
    request.bundleIdentifier = reader.required<std::string>("bundleIdentifier");
    request.edDSAPublicKey = reader.required<std::string>("edDSAPublicKey");
}

void to_json(Json& out, const UpdateAppRequest& request) {
    out = json::ObjectWriter()
              .set("id", request.id)
              .setIfPresent("edDSAPublicKey", request.edDSAPublicKey)
              .setIfPresent("fullReleaseNotesURL", request.fullReleaseNotesURL)
              .setIfPresent("customDomain", request.customDomain)
              .setIfPresent("stripeSecretKey", request.stripeSecretKey)
              .setIfPresent("stripeWebhookSecret", request.stripeWebhookSecret)
              .setIfPresent("stripeManagedPayments", request.stripeManagedPayments)
              .take();
}

} // namespace tarvo
