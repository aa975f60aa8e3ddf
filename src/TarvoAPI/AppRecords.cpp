/*
 * Converts the app record and the bodies that create or change an app between their C++ form and
 * JSON. Reading an app splits its release list in two, the readable releases and the entries that
 * could not be read, and writing joins both again, so one bad release neither spoils the app nor
 * gets lost. The create body always has the same three keys, while the update body holds the id
 * and whatever else is present.
 */
#include "TarvoAPI/AppRecords.hpp"

namespace tarvo {

// Optional fields that are absent leave no key behind. Both release lists go to encodeEntries;
// with the readable one alone, the unreadable entries would vanish from the output.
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
              .setJson("releases", json::encodeEntries(app.releases, app.unreadableReleases))
              .take();
}

AppResponse AppResponse::fromJson(const Json& in) {
    json::ObjectReader reader(in);
    std::vector<json::UnreadableEntry> unreadableReleases;
    // This call also fills unreadableReleases through its reference, so it has to finish before
    // the two lists are moved into the record below.
    std::vector<ReleaseResponse> releases = reader.entries<ReleaseResponse>("releases", unreadableReleases);
    // Designated initializers must follow the order in which AppResponse declares its fields, so a
    // field moved there has to move here too.
    return AppResponse{.id = reader.required<Uuid>("id"),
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
                       .releases = std::move(releases),
                       .unreadableReleases = std::move(unreadableReleases)};
}

void to_json(Json& out, const CreateAppRequest& request) {
    out = json::ObjectWriter()
              .set("name", request.name)
              .set("bundleIdentifier", request.bundleIdentifier)
              .set("edDSAPublicKey", request.edDSAPublicKey)
              .take();
}

// Fields are assigned straight to the caller's record, so a read that throws at a later field
// leaves the earlier ones already replaced.
void from_json(const Json& in, CreateAppRequest& request) {
    json::ObjectReader reader(in);
    request.name = reader.required<std::string>("name");
    request.bundleIdentifier = reader.required<std::string>("bundleIdentifier");
    request.edDSAPublicKey = reader.required<std::string>("edDSAPublicKey");
}

// With only customDomain set, the body holds just id and customDomain. A stripeManagedPayments of
// false is still sent, since presence counts and not the value.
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
