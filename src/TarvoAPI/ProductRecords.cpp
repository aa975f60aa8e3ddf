/*
 * Turns the product records into the service's JSON and back, using the same key text on both
 * sides. Product and Stripe verdict records go both ways, while the create and update bodies are
 * only written. A field that must exist pairs set with required, and one that may be missing pairs
 * setIfPresent with optional, so an absent value stays absent through a round trip. A new field
 * therefore needs the matching call in each direction its record supports.
 */
#include "TarvoAPI/ProductRecords.hpp"

namespace tarvo {

void to_json(Json& out, const ProductResponse& product) {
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

// Fills a local record and moves it over the target last, so a read that throws midway leaves the
// target as it was.
void from_json(const Json& in, ProductResponse& product) {
    json::ObjectReader reader(in);
    ProductResponse out;
    out.id = reader.required<Uuid>("id");
    out.name = reader.required<std::string>("name");
    out.identifier = reader.required<std::string>("identifier");
    out.deviceLimit = reader.required<std::int64_t>("deviceLimit");
    out.durationInSeconds = reader.optional<std::int64_t>("durationInSeconds");
    out.stripeProductId = reader.optional<std::string>("stripeProductId");
    out.stripePriceId = reader.optional<std::string>("stripePriceId");
    out.licenseCount = reader.required<std::int64_t>("licenseCount");
    out.createdAt = reader.required<ServiceDate>("createdAt");
    product = std::move(out);
}

// Has no Stripe identifiers; they can only be given through UpdateProductRequest.
void to_json(Json& out, const CreateProductRequest& request) {
    out = json::ObjectWriter()
              .set("name", request.name)
              .set("identifier", request.identifier)
              .set("deviceLimit", request.deviceLimit)
              .setIfPresent("durationInSeconds", request.durationInSeconds)
              .take();
}

// A request that holds only a device limit of 5 becomes {"deviceLimit":5}. As an absent field
// writes no key, this body has no way to say "no duration".
void to_json(Json& out, const UpdateProductRequest& request) {
    out = json::ObjectWriter()
              .setIfPresent("name", request.name)
              .setIfPresent("deviceLimit", request.deviceLimit)
              .setIfPresent("durationInSeconds", request.durationInSeconds)
              .setIfPresent("stripeProductId", request.stripeProductId)
              .setIfPresent("stripePriceId", request.stripePriceId)
              .take();
}

void to_json(Json& out, const StripeValidationResponse& response) {
    out = json::ObjectWriter()
              .setIfPresent("stripeProductValid", response.stripeProductValid)
              .setIfPresent("stripePriceValid", response.stripePriceValid)
              .take();
}

// A missing flag has to stay absent: read as false, it would look like a verdict that the
// identifier is invalid.
void from_json(const Json& in, StripeValidationResponse& response) {
    json::ObjectReader reader(in);
    response.stripeProductValid = reader.optional<bool>("stripeProductValid");
    response.stripePriceValid = reader.optional<bool>("stripePriceValid");
}

} // namespace tarvo
