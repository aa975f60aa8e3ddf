/*
 * Writes a licensing product as JSON and reads it back under the same keys. License embeds a
 * Product, so a key changed here changes the licence's JSON as well.
 */
#include "Models/Product.hpp"

namespace tarvo {

// The duration and the two Stripe identifiers go through setIfPresent because they are optional;
// `durationInSeconds` is a plain number of seconds, so 30 days is 2592000.
void to_json(Json& out, const Product& product) {
    out = json::ObjectWriter()
              .set("id", product.id)
              .set("name", product.name)
              .set("identifier", product.identifier)
              .set("deviceLimit", product.deviceLimit)
              .setIfPresent("durationInSeconds", product.durationInSeconds)
              .setIfPresent("stripeProductId", product.stripeProductId)
              .setIfPresent("stripePriceId", product.stripePriceId)
              .set("licenseCount", product.licenseCount)
              .set("createdAt", product.createdAt)
              .take();
}

// Decodes into a local product and moves it over at the end, so an exception while reading cannot
// leave `product` half filled.
void from_json(const Json& in, Product& product) {
    json::ObjectReader reader(in);
    Product decoded;
    decoded.id = reader.required<Uuid>("id");
    decoded.name = reader.required<std::string>("name");
    decoded.identifier = reader.required<std::string>("identifier");
    decoded.deviceLimit = reader.required<std::int64_t>("deviceLimit");
    // Kept optional rather than defaulted to 0, since absence has a meaning of its own: a
    // perpetual licence.
    decoded.durationInSeconds = reader.optional<std::int64_t>("durationInSeconds");
    decoded.stripeProductId = reader.optional<std::string>("stripeProductId");
    decoded.stripePriceId = reader.optional<std::string>("stripePriceId");
    decoded.licenseCount = reader.required<std::int64_t>("licenseCount");
    decoded.createdAt = reader.required<Product::Date>("createdAt");
    product = std::move(decoded);
}

} // namespace tarvo
