// The fake service's licensing endpoints: products, licences, activations, the Stripe check. Each handler
// runs with the state locked.

#include "support/FakeServiceExchange.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo::test {

using namespace fake;

namespace {

/// The filter name a licence answers to.
std::string licenseStatus(const Json& license) {
    // A subscription state takes precedence over any expiry date. States not named here pass
    // through unchanged, so "past_due" answers to the filter "past_due"; a missing state gives an
    // empty text, which matches no accepted filter.
    if (license.contains("subscriptionState")) {
        std::string state = license["subscriptionState"].value("state", "");
        if (state == "renewing")
            return "active";
        if (state == "canceling" || state == "lapsed")
            return "canceled";
        return state;
    }
    if (!license.contains("expiresAt"))
        return "permanent";
    // Comparing as text gives the order in time because both sides have the same fixed-width UTC
    // form, largest unit first: "2030-01-31T..." sorts before "2030-02-01T...". A licence that
    // expires in this very second is still active.
    return license["expiresAt"].get<std::string>() < nowText() ? "expired" : "active";
}

} // namespace

// The licence count is worked out from licenses_ at each call, so code that adds or removes
// licences has no counter to keep in step. The internal "appID" is left out of the answer.
Json FakeService::productJson(const Json& product) const {
    Json out = withoutKeys(product, {"appID"});
    out["licenseCount"] = std::count_if(licenses_.begin(), licenses_.end(), [&](const auto& entry) {
        return entry.second["productID"] == product["id"];
    });
    return out;
}

Json FakeService::licenseJson(const Json& license) const {
    Json out = withoutKeys(license, {"productID", "appID"});
    // The product's id is replaced by the whole product. at() throws if that product is gone, so a
    // licence must never outlive its product; deleting a product therefore removes its licences
    // too.
    out["product"] = productJson(products_.at(license["productID"].get<std::string>()));
    out["activationCount"] = license["activations"].size();
    return out;
}

// Dispatches on the number of path segments: 4 for the app's product list, 5 for one product, 6 or
// more for what lies below it. The product is looked up once, between the list endpoints and the
// rest, so the later branches can rely on it. A method that no branch takes falls through to the
// 404 at the end.
FakeService::Reply FakeService::products(Exchange& exchange, Json& app) {
    const auto& s = exchange.segments;
    const std::string appId = app["id"];
    if (s.size() == 4 && exchange.is("GET")) {
        Json list = Json::array();
        for (const auto& [id, product] : products_)
            if (product["appID"] == appId)
                list.push_back(productJson(product));
        return jsonReply(200, list);
    }
    if (s.size() == 4 && exchange.is("POST")) {
        // A bad body leaves through the exception that body() throws, before anything has been
        // stored.
        const Json& body = exchange.body({{"name", Kind::text, required},
                                          {"identifier", Kind::text, required},
                                          {"deviceLimit", Kind::integer, required},
                                          {"durationInSeconds", Kind::integer}});
        // Identifiers are unique within one app only; another app may use the same one.
        for (const auto& [id, product] : products_)
            if (product["appID"] == appId && product["identifier"] == body["identifier"])
                return messageReply(409, "A product with this identifier already exists.");
        std::string id = newId();
        Json product{{"id", id},
                     {"name", body["name"]},
                     {"identifier", body["identifier"]},
                     {"deviceLimit", body["deviceLimit"]},
                     {"createdAt", nowText()},
                     {"appID", appId}};
        // Without a duration the member stays absent, and creating a licence later reads that
        // absence as "no expiry to derive".
        applyPresent(body, product, {"durationInSeconds"});
        products_[id] = product;
        return jsonReply(200, productJson(product));
    }
    // The size test guards s[4]. A 4-segment path with a method other than GET or POST also ends
    // up here and gets the product's 404.
    auto found = s.size() >= 5 ? products_.find(s[4]) : products_.end();
    // A product of another app is answered just like one that does not exist.
    if (found == products_.end() || found->second["appID"] != appId)
        return notFound("Product");
    Json& product = found->second;
    const std::string productId = s[4];
    if (s.size() == 5 && exchange.is("POST")) {
        // "identifier" is not among the members, so sending it is refused with 400 and the
        // uniqueness checked at creation cannot be broken by an update.
        const Json& body = exchange.body({{"name", Kind::text},
                                          {"deviceLimit", Kind::integer},
                                          {"durationInSeconds", Kind::integer},
                                          {"stripeProductId", Kind::text},
                                          {"stripePriceId", Kind::text}});
        // `product` refers to the stored entry, so this changes the state directly. Members left
        // out keep their values, and none can be removed, since body() refuses null.
        applyPresent(body, product,
                     {"name", "deviceLimit", "durationInSeconds", "stripeProductId", "stripePriceId"});
        return jsonReply(200, productJson(product));
    }
    if (s.size() == 5 && exchange.is("DELETE")) {
        // The licences go along with their product, because licenseJson() looks the product up for
        // each licence it shows.
        std::erase_if(licenses_, [&](const auto& entry) { return entry.second["productID"] == productId; });
        // `product` refers into this entry and must not be used after the erase.
        products_.erase(found);
        return emptyReply();
    }
    if (s.size() == 6 && s[5] == "validate-stripe" && exchange.is("GET")) {
        // The verdict holds only what was asked for: with "stripePriceId" alone,
        // "stripeProductValid" is absent, and without query items the answer is an empty object.
        // The check looks at the prefix of the value sent, not at the ids stored with the product.
        Json verdict = Json::object();
        for (const auto& [name, value] : exchange.query) {
            if (name == "stripeProductId")
                verdict["stripeProductValid"] = value.starts_with("prod_");
            else if (name == "stripePriceId")
                verdict["stripePriceValid"] = value.starts_with("price_");
        }
        return jsonReply(200, verdict);
    }
    if (s.size() >= 6 && s[5] == "licenses") {
        if (s.size() == 6 && exchange.is("POST")) {
            const Json& body = exchange.body({{"customerEmail", Kind::text},
                                              {"sendEmail", Kind::flag},
                                              {"neverExpires", Kind::flag},
                                              {"expiresAt", Kind::date}});
            std::string id = newId();
            Json license{{"id", id},
                         {"key", fmt::format("TARVO-{}", id.substr(24))},
                         {"activations", Json::array()},
                         {"createdAt", nowText()},
                         {"productID", productId},
                         {"appID", appId}};
            applyPresent(body, license, {"customerEmail", "expiresAt"});
            // The flags only steer this request, so they are gathered apart from the licence and
            // not stored with it.
            Json flags = Json::object();
            applyPresent(body, flags, {"sendEmail", "neverExpires"});
            // An expiry date that was sent comes first, then "neverExpires", then the product's
            // duration: with 86400 the licence ends one day from now. If none of these sets a
            // date, "expiresAt" stays absent and licenseStatus() calls the licence "permanent".
            if (!license.contains("expiresAt") && !flags.value("neverExpires", false) &&
                product.contains("durationInSeconds"))
                license["expiresAt"] = textAfter(product["durationInSeconds"].get<std::int64_t>());
            // This must stay ahead of the store below, so that a refused request leaves no licence
            // behind.
            if (flags.value("sendEmail", false) && !license.contains("customerEmail"))
                return messageReply(422, "A licence can only be e-mailed to a customer address.");
            licenses_[id] = license;
            return jsonReply(200, licenseJson(license));
        }
        // The licence must belong to the product in the path; one of another product counts as not
        // found. A 6-segment path with a method other than POST gets this 404 too.
        auto license = s.size() >= 7 ? licenses_.find(s[6]) : licenses_.end();
        if (license == licenses_.end() || license->second["productID"] != productId)
            return notFound("License");
        if (s.size() == 7 && exchange.is("DELETE")) {
            licenses_.erase(license);
            return emptyReply();
        }
        if (s.size() == 9 && s[7] == "activations" && exchange.is("DELETE")) {
            Json& activations = license->second["activations"];
            // The size before and after tells whether an activation had the id in s[8]; if nothing
            // was removed, the answer is 404.
            auto before = activations.size();
            activations.erase(
                std::remove_if(activations.begin(), activations.end(),
                               [&](const Json& activation) { return activation["id"] == s[8]; }),
                activations.end());
            return activations.size() == before ? notFound("Activation") : emptyReply();
        }
    }
    return messageReply(404, "No such endpoint.");
}

// Lists an app's licences with filters and pages, or shows a single one. The list is filtered in
// full before a page is cut from it, so page numbers count matches, not stored licences.
FakeService::Reply FakeService::licenses(Exchange& exchange, Json& app) {
    const auto& s = exchange.segments;
    const std::string appId = app["id"];
    if (s.size() == 4 && exchange.is("GET")) {
        const std::size_t pageSize = licensePageSize_;
        std::optional<std::string> email, status, productId;
        std::int64_t page = 1;
        // If a query item is repeated, its last value counts.
        for (const auto& [name, value] : exchange.query) {
            if (name == "email")
                email = lowered(value);
            else if (name == "status")
                status = value;
            else if (name == "productId")
                productId = value;
            else if (name == "page") {
                // std::stoll throws both for text without a leading number and for a number out of
                // range; either gives 400.
                try {
                    page = std::stoll(value);
                } catch (const std::exception&) {
                    return messageReply(400, "\"page\" must be a number.");
                }
            }
        }
        // These are the values a filter may have; another one is refused with 400 instead of
        // matching nothing.
        static const std::vector<std::string> statuses{"active", "trialing", "past_due", "canceled",
                                                       "paused", "expired",  "permanent"};
        if (status && std::find(statuses.begin(), statuses.end(), *status) == statuses.end())
            return messageReply(400, "Unknown status filter.");
        std::vector<Json> matches;
        for (const auto& [id, license] : licenses_) {
            if (license["appID"] != appId)
                continue;
            // The filter matches any part of the address, whatever the case: "ANN" finds a
            // customer called "joanna". A licence without an address is compared as empty text, so
            // a filter that is not empty skips it.
            if (email && lowered(license.value("customerEmail", "")).find(*email) == std::string::npos)
                continue;
            if (status && licenseStatus(license) != *status)
                continue;
            if (productId && license["productID"] != *productId)
                continue;
            matches.push_back(licenseJson(license));
        }
        // A planned failure holds from the page in `first` onwards and answers with the status in
        // `second`; earlier pages work as usual.
        if (licensePageFailure_ && page >= licensePageFailure_->first)
            return messageReply(licensePageFailure_->second, "There is no such page.");
        Json list = Json::array();
        // Pages count from 1, and anything lower is read as page 1. With a page size of 50, page 3
        // covers the matches 100 to 149. A page past the end gives an empty list, not an error.
        std::size_t first = page < 1 ? 0 : static_cast<std::size_t>(page - 1) * pageSize;
        for (std::size_t i = first; i < matches.size() && i < first + pageSize; ++i)
            list.push_back(matches[i]);
        // Fills each page up with copies of the first match under new ids, so a client that reads
        // on until a short page never meets one. Without a match the page stays empty, as there is
        // nothing to copy.
        while (endlessLicensePages_ && !matches.empty() && list.size() < pageSize) {
            Json more = matches.front();
            more["id"] = newId();
            list.push_back(std::move(more));
        }
        return jsonReply(200, list);
    }
    if (s.size() == 5 && exchange.is("GET")) {
        auto found = licenses_.find(s[4]);
        if (found == licenses_.end() || found->second["appID"] != appId)
            return notFound("License");
        return jsonReply(200, licenseJson(found->second));
    }
    return messageReply(404, "No such endpoint.");
}

} // namespace tarvo::test
