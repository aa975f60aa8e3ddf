/*
 * Works out which status a licence shows and converts the record to and from JSON. The status is
 * computed on demand from `subscriptionState`, `expiresAt` and the given time, and is not among
 * the members written.
 */
#include "Models/License.hpp"

namespace tarvo {

// The order of the tests decides the result: a paused subscription whose `expiresAt` was yesterday
// is still Subscription, not Expired. The test for a missing expiry must also precede the
// comparison, which dereferences it.
License::DisplayStatus License::displayStatus(Date now) const {
    if (subscriptionState)
        return {DisplayStatus::Subscription{*subscriptionState}};
    if (!expiresAt)
        return {DisplayStatus::Permanent{}};
    if (*expiresAt < now)
        return {DisplayStatus::Expired{*expiresAt}};
    return {DisplayStatus::Active{*expiresAt}};
}

void to_json(Json& out, const License& license) {
    out = json::ObjectWriter()
              .set("id", license.id)
              .set("key", license.key)
              .setIfPresent("expiresAt", license.expiresAt)
              .setIfPresent("customerEmail", license.customerEmail)
              .set("activationCount", license.activationCount)
              .set("activations", license.activations)
              .set("createdAt", license.createdAt)
              .set("product", license.product)
              .setIfPresent("subscriptionState", license.subscriptionState)
              .take();
}

// Fills a local record and assigns it last, so an exception while reading leaves `license` as it
// was. A new member must be added to both functions, or it is lost in a round trip.
void from_json(const Json& in, License& license) {
    json::ObjectReader reader(in);
    License decoded;
    decoded.id = reader.required<Uuid>("id");
    decoded.key = reader.required<std::string>("key");
    decoded.expiresAt = reader.optional<License::Date>("expiresAt");
    decoded.customerEmail = reader.optional<std::string>("customerEmail");
    decoded.activationCount = reader.required<std::int64_t>("activationCount");
    // Required even when there are no activations, which is why to_json writes the empty list as
    // well.
    decoded.activations = reader.required<std::vector<LicenseActivation>>("activations");
    decoded.createdAt = reader.required<License::Date>("createdAt");
    decoded.product = reader.required<Product>("product");
    decoded.subscriptionState = reader.optional<SubscriptionState>("subscriptionState");
    license = std::move(decoded);
}

} // namespace tarvo
