// The fake service's app and release endpoints. Each handler runs with the state locked.

#include "support/FakeServiceExchange.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo::test {

using namespace fake;

namespace {

// Serves the app and release endpoints, with apps_ and releases_ as the shared state and each
// release tied to its app by its "appID" member. Handlers pick a branch by the number of path
// segments and the method, and reach an app by id through ownedApp(), which also decides whether
// the caller may touch it. Product and licence paths are checked here and then passed on with the
// app already found. Replies are built by appJson() and publicRelease(), which copy the stored
// object and drop its internal members.
Json publicRelease(const Json& release) {
    return withoutKeys(release, {"appID", "signature", "criticalUpdateBelowReleaseID"});
}

} // namespace

// Builds the reply from a copy and gathers the releases by scanning releases_, since an app does
// not store a list of them. An app without releases gets an empty array rather than no member.
Json FakeService::appJson(const Json& app) const {
    Json out = withoutKeys(app, {"owner"});
    out["releases"] = Json::array();
    for (const auto& [id, release] : releases_)
        if (release["appID"] == app["id"])
            out["releases"].push_back(publicRelease(release));
    return out;
}

// Returns a pointer into apps_, or null both for an unknown id and for an app of another user, so
// callers answer 404 in either case. The pointer is dead once the app is erased.
Json* FakeService::ownedApp(const Exchange& exchange, const std::string& id) {
    const Caller& caller = exchange.requireCaller();
    auto found = apps_.find(id);
    if (found == apps_.end() || found->second["owner"] != caller.userId)
        return nullptr;
    return &found->second;
}

FakeService::Reply FakeService::apps(Exchange& exchange) {
    const auto& s = exchange.segments;
    const Caller& caller = exchange.requireCaller();
    if (s.size() == 2 && exchange.is("POST")) {
        const Json& body = exchange.body({{"name", Kind::text, required},
                                          {"bundleIdentifier", Kind::text, required},
                                          {"edDSAPublicKey", Kind::text, required}});
        // Compares with the apps of all owners, so a bundle identifier is unique across the whole
        // service and not just per user.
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
    // Everything below reads s[2], so shorter paths have to leave here.
    if (s.size() < 3)
        return messageReply(404, "No such endpoint.");
    // Here s[2] holds a bundle identifier and not an app id. The branch therefore has to come
    // before the ownedApp() lookup, which would answer 404 for it.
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
        const Json& body = exchange.body({{"id", Kind::text, required},
                                          {"edDSAPublicKey", Kind::text},
                                          {"fullReleaseNotesURL", Kind::text},
                                          {"customDomain", Kind::text},
                                          {"stripeSecretKey", Kind::text},
                                          {"stripeWebhookSecret", Kind::text},
                                          {"stripeManagedPayments", Kind::flag}});
        if (body["id"] != id)
            return messageReply(400, "The identifier in the body does not match the path.");
        // Only the listed members can change. The name, bundle identifier and owner stay as they
        // were set on creation.
        applyPresent(body, *app,
                     {"edDSAPublicKey", "fullReleaseNotesURL", "customDomain", "stripeSecretKey",
                      "stripeWebhookSecret", "stripeManagedPayments"});
        return jsonReply(200, appJson(*app));
    }
    if (s.size() == 3 && exchange.is("DELETE")) {
        // Releases, licences and products refer to the app by id and are removed with it. After
        // apps_.erase() the app pointer must not be used again.
        std::erase_if(releases_, [&](const auto& entry) { return entry.second["appID"] == id; });
        std::erase_if(licenses_, [&](const auto& entry) { return entry.second["appID"] == id; });
        std::erase_if(products_, [&](const auto& entry) { return entry.second["appID"] == id; });
        apps_.erase(id);
        return emptyReply();
    }
    if (s.size() == 4 && s[3] == "icon" && exchange.is("POST")) {
        // The length header is stored as an optional, so an icon sent without Content-Length can
        // be told from one sent with it. A later icon replaces the earlier one.
        icons_[id] = Upload{exchange.request.body, exchange.request.header("content-type").value_or(""),
                            exchange.request.header("content-length")};
        (*app)["iconURL"] = "https://cdn.tarvo.example/icons/" + id;
        return jsonReply(200, appJson(*app));
    }
    if (s.size() == 4 && s[3] == "downloads" && exchange.is("GET")) {
        // The count() test keeps a plain read from adding an entry, which operator[] would do for
        // an app without downloads.
        Json daily = downloads_.count(id) ? downloads_[id] : Json::array();
        std::int64_t total = 0;
        // Days of 3 and 4 downloads give a total of 7; a day without the member adds 0.
        for (const Json& day : daily)
            total += day.value("downloads", std::int64_t{0});
        return jsonReply(200, Json{{"total", total}, {"daily", daily}});
    }
    if (s.size() >= 4 && (s[3] == "products" || s[3] == "licenses")) {
        // Asks again with true, the stricter form apiKeys() also uses, so products and licences
        // demand more of the caller than the other app paths.
        exchange.requireCaller(true);
        return s[3] == "products" ? products(exchange, *app) : licenses(exchange, *app);
    }
    return messageReply(404, "No such endpoint.");
}

FakeService::Reply FakeService::releases(Exchange& exchange) {
    const auto& s = exchange.segments;
    // Comes before any look at the path or body, so the checks on the caller run first whatever
    // was asked for.
    exchange.requireCaller();
    if (s.size() == 2 && exchange.is("POST")) {
        const Json& body = exchange.body({{"title", Kind::text, required},
                                          {"bundleVersion", Kind::integer, required},
                                          {"bundleVersionString", Kind::text, required},
                                          {"releaseNotes", Kind::text, required},
                                          {"minimumSystemVersion", Kind::text, required},
                                          {"fileSize", Kind::integer, required},
                                          {"signature", Kind::text, required},
                                          {"isPublished", Kind::flag, required},
                                          {"channel", Kind::text},
                                          {"isPhasedRollout", Kind::flag, required},
                                          {"isCritical", Kind::flag, required},
                                          {"criticalUpdateBelowReleaseID", Kind::text},
                                          {"appID", Kind::text, required}});
        // The app has to exist and belong to the caller before anything is stored, since the
        // release is tied to it by appID from then on.
        if (!ownedApp(exchange, body["appID"]))
            return notFound("App");
        std::string id = newId();
        Json release = body;
        release["id"] = id;
        // The chained assignment calls nowText() once, so a new release has exactly equal creation
        // and update times.
        release["createdAt"] = release["updatedAt"] = nowText();
        // The local object is empty after the move, so the reply is built from the stored one.
        releases_[id] = std::move(release);
        return jsonReply(200, publicRelease(releases_[id]));
    }
    if (s.size() < 3)
        return messageReply(404, "No such endpoint.");
    auto found = releases_.find(s[2]);
    // A release has no owner of its own; ownership is checked through its app. The end() test must
    // come first, as the second operand dereferences the iterator.
    if (found == releases_.end() || !ownedApp(exchange, found->second["appID"]))
        return notFound("Release");
    Json& release = found->second;
    if (s.size() == 3 && exchange.is("POST")) {
        const Json& body = exchange.body({{"id", Kind::text, required},
                                          {"title", Kind::text},
                                          {"bundleVersion", Kind::integer},
                                          {"bundleVersionString", Kind::text},
                                          {"releaseNotes", Kind::text},
                                          {"minimumSystemVersion", Kind::text},
                                          {"signature", Kind::text},
                                          {"channel", Kind::text},
                                          {"isPhasedRollout", Kind::flag},
                                          {"isCritical", Kind::flag},
                                          {"isPublished", Kind::flag},
                                          {"criticalUpdateBelowReleaseID", Kind::text}});
        if (body["id"] != s[2])
            return messageReply(400, "The identifier in the body does not match the path.");
        // fileSize and appID are not on the list, so an update can't move a release to another
        // app.
        applyPresent(body, release,
                     {"title", "bundleVersion", "bundleVersionString", "releaseNotes", "minimumSystemVersion",
                      "signature", "channel", "isPhasedRollout", "isCritical", "isPublished",
                      "criticalUpdateBelowReleaseID"});
        // The empty channel text moves the release back to the stable channel, which has no name.
        if (release.value("channel", std::string("x")).empty())
            release.erase("channel");
        release["updatedAt"] = nowText();
        return jsonReply(200, publicRelease(release));
    }
    if (s.size() == 3 && exchange.is("DELETE")) {
        // The package is stored apart under the same id and has to be removed with its release.
        // The release reference is dead after the second erase.
        binaries_.erase(s[2]);
        releases_.erase(found);
        return emptyReply();
    }
    if (s.size() == 4 && s[3] == "upload" && exchange.is("POST")) {
        // Tests only that the header is there; its value is stored below but not compared with the
        // size of the body.
        if (!exchange.request.header("content-length"))
            return messageReply(411, "A package upload needs a Content-Length.");
        binaries_[s[2]] = Upload{exchange.request.body, exchange.request.header("content-type").value_or(""),
                                 exchange.request.header("content-length")};
        // The link is built from the release id, so a second upload replaces the package and
        // leaves the address unchanged.
        release["downloadURL"] = "https://downloads.tarvo.example/releases/" + s[2];
        release["updatedAt"] = nowText();
        return jsonReply(200, publicRelease(release));
    }
    return messageReply(404, "No such endpoint.");
}

} // namespace tarvo::test
