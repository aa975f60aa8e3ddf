// The fake service's account endpoints: users, sign-in and API keys. Each handler runs with the state locked.

#include "support/FakeServiceExchange.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo::test {

using namespace fake;

namespace {

// Serves account and API key requests from maps held in memory. users() first handles register,
// login and the reset request, then calls requireCaller(), so a branch's place in the method
// decides whether it needs a signed-in caller. Both handlers hand out tokens through issueToken()
// and end them by erasing from tokens_. User and key objects lose their private members on the way
// out, while the stored copies keep them.
Json publicUser(const Json& user) { return withoutKeys(user, {"password"}); }

} // namespace

FakeService::Reply FakeService::users(Exchange& exchange) {
    const auto& s = exchange.segments;
    std::string tail = s.size() > 2 ? s[2] : "";
    if (s.size() == 3 && tail == "register" && exchange.is("POST")) {
        const Json& body = exchange.body({{"email", Kind::text, required},
                                          {"password", Kind::text, required},
                                          {"name", Kind::text, required}});
        std::string email = body["email"], password = body["password"], name = body["name"];
        for (const auto& [id, user] : users_)
            if (user["email"] == email)
                return messageReply(409, "An account with this e-mail address already exists.");
        // The id is made only after the duplicate check, so a refused registration leaves no trace
        // in users_.
        std::string id = newId();
        users_[id] = Json{{"id", id}, {"email", email}, {"name", name}, {"password", password}};
        return jsonReply(200, Json{{"user", publicUser(users_[id])}, {"token", issueToken(id, true)}});
    }
    if (s.size() == 3 && tail == "login" && exchange.is("POST")) {
        const Json& body =
            exchange.body({{"email", Kind::text, required}, {"password", Kind::text, required}});
        std::string email = body["email"], password = body["password"];
        for (const auto& [id, user] : users_)
            if (user["email"] == email && user["password"] == password)
                return jsonReply(200, Json{{"user", publicUser(user)}, {"token", issueToken(id, true)}});
        return messageReply(401, "Invalid e-mail address or password.");
    }
    if (s.size() == 5 && tail == "password" && s[3] == "reset" && s[4] == "request" && exchange.is("POST")) {
        // Called only for its check of the body; the result is dropped, because the reply is the
        // same whether or not the address is known.
        exchange.body({{"email", Kind::text, required}});
        return jsonReply(
            200, Json{{"message", "If the address belongs to an account, a reset link is on its way."}});
    }
    const Caller& caller = exchange.requireCaller();
    // A reference into users_, so the name and password assignments below change the stored
    // account. at() throws rather than inserting an empty user.
    Json& user = users_.at(caller.userId);
    if (s.size() == 2 && exchange.is("GET"))
        return jsonReply(200, publicUser(user));
    if (s.size() == 2 && exchange.is("POST")) {
        user["name"] = exchange.body({{"name", Kind::text, required}})["name"];
        return jsonReply(200, publicUser(user));
    }
    if (s.size() == 3 && tail == "logout" && exchange.is("POST")) {
        // Skips seven characters, the length of "Bearer ", so "Bearer abc" erases the entry for
        // "abc". The header is dereferenced without a test and relies on requireCaller() having
        // accepted the request above.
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
        const Json& body =
            exchange.body({{"currentPassword", Kind::text, required}, {"newPassword", Kind::text, required}});
        if (body["currentPassword"] != user["password"])
            return messageReply(400, "The current password is not correct.");
        user["password"] = body["newPassword"];
        return jsonReply(200, Json{{"message", "Your password has been changed."}});
    }
    return messageReply(404, "No such endpoint.");
}

FakeService::Reply FakeService::apiKeys(Exchange& exchange) {
    const auto& s = exchange.segments;
    const Caller& caller = exchange.requireCaller(true);
    if (s.size() == 2 && exchange.is("GET")) {
        Json list = Json::array();
        // Listing leaves out the token, so a client sees it only in the reply to the POST that
        // created the key.
        for (const auto& [id, key] : apiKeys_)
            if (key["owner"] == caller.userId)
                list.push_back(withoutKeys(key, {"owner", "token"}));
        return jsonReply(200, list);
    }
    if (s.size() == 2 && exchange.is("POST")) {
        const Json& body = exchange.body(
            {{"name", Kind::text, required}, {"scopes", Kind::texts, required}, {"expiresAt", Kind::date}});
        std::vector<std::string> scopes = body["scopes"];
        // Scopes of "read" and "full" give true, while "read" alone or an empty list gives false.
        // The result goes to issueToken() as its second argument.
        bool full = std::find(scopes.begin(), scopes.end(), "full") != scopes.end();
        std::string id = newId();
        Json key{{"id", id},
                 {"name", body["name"]},
                 {"scopes", scopes},
                 {"createdAt", nowText()},
                 {"owner", caller.userId}};
        applyPresent(body, key, {"expiresAt"});
        // The token is kept in the stored key because DELETE needs it to find the matching entry
        // in tokens_.
        key["token"] = issueToken(caller.userId, full);
        apiKeys_[id] = key;
        return jsonReply(200, withoutKeys(key, {"owner"}));
    }
    if (s.size() == 3 && exchange.is("DELETE")) {
        auto found = apiKeys_.find(s[2]);
        // A key of another user gets the same 404 as an unknown id, so the reply does not reveal
        // that it exists.
        if (found == apiKeys_.end() || found->second["owner"] != caller.userId)
            return notFound("API key");
        // The token must go first: it is read through the iterator, which the next erase
        // invalidates.
        tokens_.erase(found->second["token"].get<std::string>());
        apiKeys_.erase(found);
        return emptyReply();
    }
    return messageReply(404, "No such endpoint.");
}

} // namespace tarvo::test
