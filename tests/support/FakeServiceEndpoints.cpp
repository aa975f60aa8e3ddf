// The fake service's endpoints. Each handler runs with the state locked.

#include "support/FakeServiceExchange.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

namespace tarvo::test {

namespace {

using Json = nlohmann::json;
using Refusal = FakeService::Exchange::Refusal;
using Reply = FakeService::Reply;

// Answers requests for accounts, apps, releases, API keys, products and licences from in-memory
// maps that refer to one another by id. A handler picks its branch by segment count, segment text
// and method, and falls through to a 404 when none fits. apps() settles ownership before it passes
// an app to products() or licenses(), so those two do not check the caller themselves. Body checks
// end a request by throwing a Refusal that carries the reply, while other failures return one
// directly. Stored objects are turned into replies by helpers that copy them, strip internal
// members and add computed ones.
Reply notFound(const std::string& what) { return messageReply(404, what + " not found."); }

// Takes the object by value, so the erasing happens on a copy and the stored object keeps its
// members. Naming a key the object lacks does no harm.
Json withoutKeys(Json object, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        object.erase(key);
    return object;
}

/// Copies the members named in `keys` that the body holds, checking their JSON type.
void applyPresent(const Json& body, Json& target,
                  std::initializer_list<std::pair<const char*, Json::value_t>> keys) {
    for (const auto& [key, type] : keys) {
        auto found = body.find(key);
        if (found == body.end())
            continue;
        // The JSON parser marks a non-negative whole number such as 5 as unsigned and only a
        // negative one as number_integer. Without the second test, ordinary values for an integer
        // member would be refused.
        bool matches =
            found->type() == type || (type == Json::value_t::number_integer && found->is_number_unsigned());
        if (!matches)
            throw Refusal{messageReply(400, fmt::format("\"{}\" has the wrong type.", key))};
        target[key] = *found;
    }
}

// Only checks and copies nothing; the first bad member ends the request with a 400. A member that
// is present but null fails too, because null is a type of its own. Handlers call it before they
// read members with body[...], which does not check for a missing key on a const object.
void requireMembers(const Json& body, std::initializer_list<std::pair<const char*, Json::value_t>> keys) {
    for (const auto& [key, type] : keys) {
        auto found = body.find(key);
        // The end() test must stay first, since the type checks dereference the iterator.
        bool matches =
            found != body.end() &&
            (found->type() == type || (type == Json::value_t::number_integer && found->is_number_unsigned()));
        if (!matches)
            throw Refusal{messageReply(400, fmt::format("\"{}\" is missing or has the wrong type.", key))};
    }
}

// Short names for the JSON types, used in the member tables that the handlers pass to
// applyPresent() and requireMembers().
constexpr auto text = Json::value_t::string;
constexpr auto integer = Json::value_t::number_integer;
constexpr auto flag = Json::value_t::boolean;

// Formats the time that many seconds from now in UTC, so 60 gives the time one minute ahead. The
// parts run from year to second with fixed widths, which lets two such texts be compared as plain
// strings.
std::string textAfter(std::int64_t seconds) {
    std::time_t when = std::time(nullptr) + seconds;
    std::tm utc{};
    gmtime_r(&when, &utc);
    // The text takes 20 characters plus the terminator for a four-digit year, so 32 bytes leave
    // room.
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

std::string lowered(std::string value) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127. Bytes are converted one at a time.
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value;
}

// Drops the members that the service keeps for itself; the owning app is already clear from where
// a release appears.
Json publicRelease(const Json& release) {
    return withoutKeys(release, {"appID", "signature", "criticalUpdateBelowReleaseID"});
}

Json publicUser(const Json& user) { return withoutKeys(user, {"password"}); }

/// The filter name a licence answers to.
std::string licenseStatus(const Json& license) {
    // A subscription decides the status alone, so expiresAt is not looked at for such a licence.
    // "renewing" becomes "active", "canceling" and "lapsed" both become "canceled", and another
    // state such as "paused" passes through unchanged.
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
    // Compares the two as text, which gives time order only while both share the same fixed-width
    // layout. The test is strict, so a licence whose expiry equals the current time still counts
    // as active.
    return license["expiresAt"].get<std::string>() < nowText() ? "expired" : "active";
}

} // namespace

// Strips the owner and joins in the releases by scanning for a matching appID. Relies on each
// stored release having that member, which creation enforces.
Json FakeService::appJson(const Json& app) const {
    Json out = withoutKeys(app, {"owner"});
    out["releases"] = Json::array();
    for (const auto& [id, release] : releases_)
        if (release["appID"] == app["id"])
            out["releases"].push_back(publicRelease(release));
    return out;
}

// The licence count is worked out from licenses_ on every call and not stored, so adding or
// deleting a licence needs no update to the product.
Json FakeService::productJson(const Json& product) const {
    Json out = withoutKeys(product, {"appID"});
    out["licenseCount"] = std::count_if(licenses_.begin(), licenses_.end(), [&](const auto& entry) {
        return entry.second["productID"] == product["id"];
    });
    return out;
}

// Replaces the productID link with the whole product object. at() throws if the product is gone,
// so a licence must not outlive its product; the deletions of products and apps remove the
// licences as well.
Json FakeService::licenseJson(const Json& license) const {
    Json out = withoutKeys(license, {"productID", "appID"});
    out["product"] = productJson(products_.at(license["productID"].get<std::string>()));
    out["activationCount"] = license["activations"].size();
    return out;
}

// Null stands for both an unknown id and another user's app, so callers can't tell the two apart
// and answer 404. Otherwise the pointer leads into apps_, and writing through it changes the
// stored app.
Json* FakeService::ownedApp(const Exchange& exchange, const std::string& id) {
    const Caller& caller = exchange.requireCaller();
    auto found = apps_.find(id);
    if (found == apps_.end() || found->second["owner"] != caller.userId)
        return nullptr;
    return &found->second;
}

// The branches above requireCaller() are open to anyone, and the ones below it act on the caller's
// own account. A new endpoint has to be placed on the right side of that call.
FakeService::Reply FakeService::users(Exchange& exchange) {
    const auto& s = exchange.segments;
    std::string tail = s.size() > 2 ? s[2] : "";
    if (s.size() == 3 && tail == "register" && exchange.is("POST")) {
        std::string email = exchange.text("email");
        std::string password = exchange.text("password");
        std::string name = exchange.text("name");
        for (const auto& [id, user] : users_)
            if (user["email"] == email)
                return messageReply(409, "An account with this e-mail address already exists.");
        std::string id = newId();
        users_[id] = Json{{"id", id}, {"email", email}, {"name", name}, {"password", password}};
        return jsonReply(200, Json{{"user", publicUser(users_[id])}, {"token", issueToken(id, true)}});
    }
    if (s.size() == 3 && tail == "login" && exchange.is("POST")) {
        std::string email = exchange.text("email");
        std::string password = exchange.text("password");
        for (const auto& [id, user] : users_)
            if (user["email"] == email && user["password"] == password)
                return jsonReply(200, Json{{"user", publicUser(user)}, {"token", issueToken(id, true)}});
        return messageReply(401, "Invalid e-mail address or password.");
    }
    if (s.size() == 5 && tail == "password" && s[3] == "reset" && s[4] == "request" && exchange.is("POST")) {
        // Read only so that a body without the address is refused; whether an account exists does
        // not affect the reply.
        exchange.text("email");
        return jsonReply(
            200, Json{{"message", "If the address belongs to an account, a reset link is on its way."}});
    }
    const Caller& caller = exchange.requireCaller();
    // Bound by reference, so the changes to name and password below reach the stored account.
    Json& user = users_.at(caller.userId);
    if (s.size() == 2 && exchange.is("GET"))
        return jsonReply(200, publicUser(user));
    if (s.size() == 2 && exchange.is("POST")) {
        user["name"] = exchange.text("name");
        return jsonReply(200, publicUser(user));
    }
    if (s.size() == 3 && tail == "logout" && exchange.is("POST")) {
        // Cuts off the seven characters of "Bearer " to get the key used in tokens_. Only this
        // token ends; others issued to the same user stay valid.
        tokens_.erase(exchange.request.header("authorization")->substr(7));
        return emptyReply();
    }
    if (s.size() == 3 && tail == "apps" && exchange.is("GET")) {
        Json list = Json::array();
        for (const auto& [id, app] : apps_)
            if (app["owner"] == caller.userId)
                list.push_back(appJson(app));
        return jsonReply(200, list);
    }
    if (s.size() == 4 && tail == "password" && s[3] == "change" && exchange.is("POST")) {
        if (exchange.text("currentPassword") != user["password"])
            return messageReply(400, "The current password is not correct.");
        user["password"] = exchange.text("newPassword");
        return jsonReply(200, Json{{"message", "Your password has been changed."}});
    }
    return messageReply(404, "No such endpoint.");
}

FakeService::Reply FakeService::apps(Exchange& exchange) {
    const auto& s = exchange.segments;
    const Caller& caller = exchange.requireCaller();
    if (s.size() == 2 && exchange.is("POST")) {
        const Json& body = exchange.body();
        // Has to run before the loop, which reads body["bundleIdentifier"] without testing that it
        // exists.
        requireMembers(body, {{"name", text}, {"bundleIdentifier", text}, {"edDSAPublicKey", text}});
        for (const auto& [id, app] : apps_)
            if (app["bundleIdentifier"] == body["bundleIdentifier"])
                return messageReply(409, "An app with this bundle identifier already exists.");
        std::string id = newId();
        apps_[id] = Json{{"id", id},
                         {"name", body["name"]},
                         {"bundleIdentifier", body["bundleIdentifier"]},
                         {"edDSAPublicKey", body["edDSAPublicKey"]},
                         {"appcastURL", "https://appcast.tarvo.example/" + id + "/appcast.xml"},
                         {"licensePublicKey", "TARVO-LICENSE-KEY-" + id},
                         {"stripeManagedPayments", false},
                         {"owner", caller.userId}};
        return jsonReply(200, appJson(apps_[id]));
    }
    if (s.size() < 3)
        return messageReply(404, "No such endpoint.");
    // Looks an app up by bundle identifier, so it must come before s[2] is taken as an app id. An
    // app of another user is skipped and ends in the same 404 as an unknown one.
    if (s.size() == 4 && s[3] == "details" && exchange.is("GET")) {
        for (const auto& [id, app] : apps_)
            if (app["bundleIdentifier"] == s[2] && app["owner"] == caller.userId)
                return jsonReply(200, appJson(app));
        return notFound("App");
    }
    Json* app = ownedApp(exchange, s[2]);
    if (!app)
        return notFound("App");
    const std::string id = s[2];
    if (s.size() == 3 && exchange.is("POST")) {
        const Json& body = exchange.body();
        if (body.value("id", "") != id)
            return messageReply(400, "The identifier in the body does not match the path.");
        // Members outside this list are ignored, so a body can't change the owner, the bundle
        // identifier or the generated addresses.
        applyPresent(body, *app,
                     {{"edDSAPublicKey", text},
                      {"fullReleaseNotesURL", text},
                      {"customDomain", text},
                      {"stripeSecretKey", text},
                      {"stripeWebhookSecret", text},
                      {"stripeManagedPayments", flag}});
        return jsonReply(200, appJson(*app));
    }
    if (s.size() == 3 && exchange.is("DELETE")) {
        // Everything that links to the app by appID goes along with it. id is a copy of the path
        // segment, so it stays valid while the entries are erased.
        std::erase_if(releases_, [&](const auto& entry) { return entry.second["appID"] == id; });
        std::erase_if(licenses_, [&](const auto& entry) { return entry.second["appID"] == id; });
        std::erase_if(products_, [&](const auto& entry) { return entry.second["appID"] == id; });
        apps_.erase(id);
        return emptyReply();
    }
    if (s.size() == 4 && s[3] == "icon" && exchange.is("POST")) {
        icons_[id] = Upload{exchange.request.body, exchange.request.header("content-type").value_or(""),
                            exchange.request.header("content-length")};
        (*app)["iconURL"] = "https://cdn.tarvo.example/icons/" + id;
        return jsonReply(200, appJson(*app));
    }
    if (s.size() == 4 && s[3] == "downloads" && exchange.is("GET")) {
        // Tests with count() first, because operator[] would insert an entry for an app that has
        // no downloads yet.
        Json daily = downloads_.count(id) ? downloads_[id] : Json::array();
        std::int64_t total = 0;
        for (const Json& day : daily)
            total += day.value("downloads", std::int64_t{0});
        return jsonReply(200, Json{{"total", total}, {"daily", daily}});
    }
    if (s.size() >= 4 && (s[3] == "products" || s[3] == "licenses")) {
        // The app's ownership is settled by now; this second call adds the stricter demand that
        // products and licences make of the caller.
        exchange.requireCaller(true);
        return s[3] == "products" ? products(exchange, *app) : licenses(exchange, *app);
    }
    return messageReply(404, "No such endpoint.");
}

FakeService::Reply FakeService::releases(Exchange& exchange) {
    const auto& s = exchange.segments;
    exchange.requireCaller();
    if (s.size() == 2 && exchange.is("POST")) {
        const Json& body = exchange.body();
        // channel and criticalUpdateBelowReleaseID are not listed, so a release may be created
        // without them.
        requireMembers(body, {{"title", text},
                              {"bundleVersion", integer},
                              {"bundleVersionString", text},
                              {"releaseNotes", text},
                              {"minimumSystemVersion", text},
                              {"fileSize", integer},
                              {"signature", text},
                              {"isPublished", flag},
                              {"isPhasedRollout", flag},
                              {"isCritical", flag},
                              {"appID", text}});
        if (!ownedApp(exchange, body["appID"]))
            return notFound("App");
        std::string id = newId();
        // Starts from the whole body and then sets id and both times, so values a client sent
        // under those names are overwritten.
        Json release = body;
        release["id"] = id;
        release["createdAt"] = release["updatedAt"] = nowText();
        releases_[id] = std::move(release);
        return jsonReply(200, publicRelease(releases_[id]));
    }
    if (s.size() < 3)
        return messageReply(404, "No such endpoint.");
    auto found = releases_.find(s[2]);
    // Ownership is taken from the app the release belongs to. An id that is not found stops at the
    // first operand, before the iterator is dereferenced.
    if (found == releases_.end() || !ownedApp(exchange, found->second["appID"]))
        return notFound("Release");
    Json& release = found->second;
    if (s.size() == 3 && exchange.is("POST")) {
        const Json& body = exchange.body();
        if (body.value("id", "") != s[2])
            return messageReply(400, "The identifier in the body does not match the path.");
        // appID and fileSize can't be changed this way, so a release stays with the app it was
        // created for.
        applyPresent(body, release,
                     {{"title", text},
                      {"bundleVersion", integer},
                      {"bundleVersionString", text},
                      {"releaseNotes", text},
                      {"minimumSystemVersion", text},
                      {"signature", text},
                      {"channel", text},
                      {"isPhasedRollout", flag},
                      {"isCritical", flag},
                      {"isPublished", flag},
                      {"criticalUpdateBelowReleaseID", text}});
        release["updatedAt"] = nowText();
        return jsonReply(200, publicRelease(release));
    }
    if (s.size() == 3 && exchange.is("DELETE")) {
        // The uploaded package lives in its own map under the release id and would stay behind if
        // only the release were erased.
        binaries_.erase(s[2]);
        releases_.erase(found);
        return emptyReply();
    }
    if (s.size() == 4 && s[3] == "upload" && exchange.is("POST")) {
        // Refused before anything is stored, so a failed upload leaves an earlier package and its
        // link as they were.
        if (!exchange.request.header("content-length"))
            return messageReply(411, "A package upload needs a Content-Length.");
        binaries_[s[2]] = Upload{exchange.request.body, exchange.request.header("content-type").value_or(""),
                                 exchange.request.header("content-length")};
        release["downloadURL"] = "https://downloads.tarvo.example/releases/" + s[2];
        release["updatedAt"] = nowText();
        return jsonReply(200, publicRelease(release));
    }
    return messageReply(404, "No such endpoint.");
}

FakeService::Reply FakeService::apiKeys(Exchange& exchange) {
    const auto& s = exchange.segments;
    const Caller& caller = exchange.requireCaller(true);
    if (s.size() == 2 && exchange.is("GET")) {
        Json list = Json::array();
        for (const auto& [id, key] : apiKeys_)
            if (key["owner"] == caller.userId)
                list.push_back(withoutKeys(key, {"owner", "token"}));
        return jsonReply(200, list);
    }
    if (s.size() == 2 && exchange.is("POST")) {
        const Json& body = exchange.body();
        requireMembers(body, {{"name", text}, {"scopes", Json::value_t::array}});
        std::vector<std::string> scopes;
        // requireMembers() only saw that "scopes" is an array, so each element's type is checked
        // here. One element that is not text refuses the whole request before a key or token is
        // made.
        for (const Json& scope : body["scopes"]) {
            if (!scope.is_string())
                return messageReply(400, "Scopes must be texts.");
            scopes.push_back(scope);
        }
        // A single "full" among the scopes is enough, whatever else is listed.
        bool full = std::find(scopes.begin(), scopes.end(), "full") != scopes.end();
        std::string id = newId();
        Json key{{"id", id},
                 {"name", body["name"]},
                 {"scopes", scopes},
                 {"createdAt", nowText()},
                 {"owner", caller.userId}};
        // A key made without expiresAt has no such member at all, rather than a null one.
        applyPresent(body, key, {{"expiresAt", text}});
        // Stored with the key so that deleting the key can also erase its token. The reply below
        // is the only one that shows it, as listing strips it.
        key["token"] = issueToken(caller.userId, full);
        apiKeys_[id] = key;
        return jsonReply(200, withoutKeys(key, {"owner"}));
    }
    if (s.size() == 3 && exchange.is("DELETE")) {
        auto found = apiKeys_.find(s[2]);
        if (found == apiKeys_.end() || found->second["owner"] != caller.userId)
            return notFound("API key");
        // Erasing the token is what ends the access; it has to be read before the key that holds
        // it is erased.
        tokens_.erase(found->second["token"].get<std::string>());
        apiKeys_.erase(found);
        return emptyReply();
    }
    return messageReply(404, "No such endpoint.");
}

// Expects an app that the caller was already shown to own, as apps() passes it. Paths of four
// segments concern the product list, five a single product, and longer ones its Stripe check or
// its licences.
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
        const Json& body = exchange.body();
        requireMembers(body, {{"name", text}, {"identifier", text}, {"deviceLimit", integer}});
        // Identifiers need to be unique only within one app, so two apps may each have a product
        // called "pro".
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
        applyPresent(body, product, {{"durationInSeconds", integer}});
        products_[id] = product;
        return jsonReply(200, productJson(product));
    }
    // A path without a product id becomes end() here, so the next test covers it together with an
    // unknown id.
    auto found = s.size() >= 5 ? products_.find(s[4]) : products_.end();
    // Comparing appID stops a product from being reached through the path of a different app, even
    // when both apps have the same owner.
    if (found == products_.end() || found->second["appID"] != appId)
        return notFound("Product");
    Json& product = found->second;
    const std::string productId = s[4];
    if (s.size() == 5 && exchange.is("POST")) {
        // identifier is left out, so it stays fixed after creation.
        applyPresent(exchange.body(), product,
                     {{"name", text},
                      {"deviceLimit", integer},
                      {"durationInSeconds", integer},
                      {"stripeProductId", text},
                      {"stripePriceId", text}});
        return jsonReply(200, productJson(product));
    }
    if (s.size() == 5 && exchange.is("DELETE")) {
        // The licences have to go too, because licenseJson() looks their product up with at() and
        // would throw for one left behind.
        std::erase_if(licenses_, [&](const auto& entry) { return entry.second["productID"] == productId; });
        products_.erase(found);
        return emptyReply();
    }
    if (s.size() == 6 && s[5] == "validate-stripe" && exchange.is("GET")) {
        // The verdict has a member only for a parameter that was sent, and an empty query gives an
        // empty object.
        Json verdict = Json::object();
        for (const auto& [name, value] : exchange.query) {
            // Only the prefix is tested and Stripe is not contacted: "prod_1" is valid as a
            // product id, while "price_1" in its place is not.
            if (name == "stripeProductId")
                verdict["stripeProductValid"] = value.starts_with("prod_");
            else if (name == "stripePriceId")
                verdict["stripePriceValid"] = value.starts_with("price_");
        }
        return jsonReply(200, verdict);
    }
    if (s.size() >= 6 && s[5] == "licenses") {
        if (s.size() == 6 && exchange.is("POST")) {
            const Json& body = exchange.body();
            std::string id = newId();
            // The readable key reuses the id from its 25th character on, so a 36-character id
            // gives 12 characters after "TARVO-". substr() throws if the id is shorter than 24, so
            // newId() must not return less.
            Json license{{"id", id},
                         {"key", fmt::format("TARVO-{}", id.substr(24))},
                         {"activations", Json::array()},
                         {"createdAt", nowText()},
                         {"productID", productId},
                         {"appID", appId}};
            applyPresent(body, license, {{"customerEmail", text}, {"expiresAt", text}});
            // Kept apart from the licence because these two steer this one request and are not
            // meant to be stored with it.
            Json flags;
            applyPresent(body, flags, {{"sendEmail", flag}, {"neverExpires", flag}});
            // An expiry is derived only if the body gave none, did not set neverExpires, and the
            // product has a duration. A duration of 3600 then puts the expiry one hour from now.
            if (!license.contains("expiresAt") && !flags.value("neverExpires", false) &&
                product.contains("durationInSeconds"))
                license["expiresAt"] = textAfter(product["durationInSeconds"].get<std::int64_t>());
            // Tested before the licence enters licenses_, so a refused request stores nothing.
            if (flags.value("sendEmail", false) && !license.contains("customerEmail"))
                return messageReply(422, "A licence can only be e-mailed to a customer address.");
            licenses_[id] = license;
            return jsonReply(200, licenseJson(license));
        }
        // As with products above, a missing segment and an unknown id both end up as end() and
        // share one 404.
        auto license = s.size() >= 7 ? licenses_.find(s[6]) : licenses_.end();
        // The licence has to belong to the product in the path, whose app was checked earlier, so
        // the chain of ownership holds down to here.
        if (license == licenses_.end() || license->second["productID"] != productId)
            return notFound("License");
        if (s.size() == 7 && exchange.is("DELETE")) {
            licenses_.erase(license);
            return emptyReply();
        }
        if (s.size() == 9 && s[7] == "activations" && exchange.is("DELETE")) {
            Json& activations = license->second["activations"];
            // The size is noted because the erase below does not tell whether anything matched.
            // Two activations that remain two mean a 404; two that become one mean success.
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

// Read-only: licences are created and deleted under their product in products(). Expects an app
// whose ownership apps() has already checked.
FakeService::Reply FakeService::licenses(Exchange& exchange, Json& app) {
    const auto& s = exchange.segments;
    const std::string appId = app["id"];
    if (s.size() == 4 && exchange.is("GET")) {
        constexpr std::size_t pageSize = 20;
        // An optional left unset means that the filter was not sent and is skipped below. Filters
        // that were sent must all match.
        std::optional<std::string> email, status, productId;
        std::int64_t page = 1;
        for (const auto& [name, value] : exchange.query) {
            // Lowered once here and compared with the lowered customer address below, which makes
            // the search ignore case.
            if (name == "email")
                email = lowered(value);
            else if (name == "status")
                status = value;
            else if (name == "productId")
                productId = value;
            else if (name == "page") {
                // std::stoll throws for text that does not start with a number and for values out
                // of range; both become a 400.
                try {
                    page = std::stoll(value);
                } catch (const std::exception&) {
                    return messageReply(400, "\"page\" must be a number.");
                }
            }
        }
        static const std::vector<std::string> statuses{"active", "trialing", "past_due", "canceled",
                                                       "paused", "expired",  "permanent"};
        // A misspelled status is refused, where it would otherwise look like a search without
        // results. A new result of licenseStatus() has to be added to the list above before
        // clients can filter by it.
        if (status && std::find(statuses.begin(), statuses.end(), *status) == statuses.end())
            return messageReply(400, "Unknown status filter.");
        std::vector<Json> matches;
        for (const auto& [id, license] : licenses_) {
            if (license["appID"] != appId)
                continue;
            // Matches any part of the address, so a filter of "ann" also finds "Joanna".
            if (email && lowered(license.value("customerEmail", "")).find(*email) == std::string::npos)
                continue;
            // The status is worked out at the time of the request, so a licence moves from
            // "active" to "expired" without being written to.
            if (status && licenseStatus(license) != *status)
                continue;
            if (productId && license["productID"] != *productId)
                continue;
            matches.push_back(licenseJson(license));
        }
        Json list = Json::array();
        // Pages count from 1: page 2 starts at index 20 and ends before 40. Zero and negative
        // pages are treated as page 1.
        std::size_t first = page < 1 ? 0 : static_cast<std::size_t>(page - 1) * pageSize;
        // Both bounds are needed, as the last page may be short. A page past the end gives an
        // empty list and not an error.
        for (std::size_t i = first; i < matches.size() && i < first + pageSize; ++i)
            list.push_back(matches[i]);
        return jsonReply(200, list);
    }
    if (s.size() == 5 && exchange.is("GET")) {
        auto found = licenses_.find(s[4]);
        // A licence of another app is reported as not found, just like an unknown id.
        if (found == licenses_.end() || found->second["appID"] != appId)
            return notFound("License");
        return jsonReply(200, licenseJson(found->second));
    }
    return messageReply(404, "No such endpoint.");
}

} // namespace tarvo::test
