/*
 * Converts licences, with their activations and embedded product, to and from JSON, and writes the
 * body that issues a licence. A licence is read by way of the activation and product converters,
 * so a change to either shows up in it. Both readers build a local record and move it out last, so
 * a throw part-way leaves the caller's record untouched.
 */
#include "TarvoAPI/LicenseRecords.hpp"

namespace tarvo {

void to_json(Json& out, const ActivationResponse& activation) {
    out = json::ObjectWriter()
              .set("id", activation.id)
              .set("hardwareId", activation.hardwareId)
              .setIfPresent("name", activation.name)
              .setIfPresent("lastValidatedAt", activation.lastValidatedAt)
              .set("createdAt", activation.createdAt)
              .take();
}

void from_json(const Json& in, ActivationResponse& activation) {
    json::ObjectReader reader(in);
    ActivationResponse out;
    out.id = reader.required<Uuid>("id");
    out.hardwareId = reader.required<std::string>("hardwareId");
    out.name = reader.optional<std::string>("name");
    out.lastValidatedAt = reader.optional<ServiceDate>("lastValidatedAt");
    out.createdAt = reader.required<ServiceDate>("createdAt");
    activation = std::move(out);
}

// The activations are encoded from both lists, so entries that could not be read are written back
// too. activationCount is written as stored, not computed from them.
void to_json(Json& out, const LicenseResponse& license) {
    out = json::ObjectWriter()
              .set("id", license.id)
              .set("key", license.key)
              .setIfPresent("expiresAt", license.expiresAt)
              .setIfPresent("customerEmail", license.customerEmail)
              .set("activationCount", license.activationCount)
              .setJson("activations", json::encodeEntries(license.activations, license.unreadableActivations))
              .set("createdAt", license.createdAt)
              .set("product", license.product)
              .setIfPresent("subscriptionState", license.subscriptionState)
              .take();
}

void from_json(const Json& in, LicenseResponse& license) {
    json::ObjectReader reader(in);
    LicenseResponse out;
    out.id = reader.required<Uuid>("id");
    out.key = reader.required<std::string>("key");
    out.expiresAt = reader.optional<ServiceDate>("expiresAt");
    out.customerEmail = reader.optional<std::string>("customerEmail");
    out.activationCount = reader.required<std::int64_t>("activationCount");
    // The unreadable entries go into the same local record, so both lists reach the caller
    // together.
    out.activations = reader.entries<ActivationResponse>("activations", out.unreadableActivations);
    out.createdAt = reader.required<ServiceDate>("createdAt");
    // The product is a required part: one that cannot be read fails the whole licence, whereas
    // such an activation is merely set aside.
    out.product = reader.required<ProductResponse>("product");
    out.subscriptionState = reader.optional<SubscriptionState>("subscriptionState");
    license = std::move(out);
}

// neverExpires and expiresAt are not checked against each other; if both are present, both are
// sent.
void to_json(Json& out, const IssueLicenseRequest& request) {
    out = json::ObjectWriter()
              .setIfPresent("customerEmail", request.customerEmail)
              .setIfPresent("sendEmail", request.sendEmail)
              .setIfPresent("neverExpires", request.neverExpires)
              .setIfPresent("expiresAt", request.expiresAt)
              .take();
}

} // namespace tarvo
