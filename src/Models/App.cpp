/*
 * Answers questions about an app by visiting whichever payload the variant holds, and moves that
 * payload to and from JSON tagged with its case. The getters that return references point into the
 * held payload, so a reference lasts no longer than that payload does. Encoding and decoding use
 * the same two case names and keep the record under "_0", so the two functions must change
 * together.
 */
#include "Models/App.hpp"

namespace tarvo {

const Uuid& App::id() const {
    // The spelled-out return type matters: without it the lambda would return a copy, and the
    // getter a reference to a dead temporary.
    return std::visit([](const auto& app) -> const Uuid& { return app.id; }, value_);
}

const std::string& App::name() const {
    return std::visit([](const auto& app) -> const std::string& { return app.name; }, value_);
}

const std::string& App::bundleIdentifier() const {
    return std::visit([](const auto& app) -> const std::string& { return app.bundleIdentifier; }, value_);
}

const std::optional<std::string>& App::edDSAPublicKey() const {
    return std::visit([](const auto& app) -> const std::optional<std::string>& { return app.edDSAPublicKey; },
                      value_);
}

Url App::appcastURL() const {
    // Returned by value because the local payload computes its address in a method while the
    // server payload stores it as a field.
    if (const auto* app = local())
        return app->appcastURL();
    return server()->appcastURL;
}

const std::optional<Url>& App::iconURL() const {
    return std::visit([](const auto& app) -> const std::optional<Url>& { return app.iconURL; }, value_);
}

const std::vector<Release>& App::releases() const {
    return std::visit([](const auto& app) -> const std::vector<Release>& { return app.releases; }, value_);
}

std::optional<Url> App::downloadURL() const {
    return std::visit([](const auto& app) { return app.downloadURL(); }, value_);
}

void App::setReleases(std::vector<Release> releases) {
    std::visit([&](auto& app) { app.releases = std::move(releases); }, value_);
}

void to_json(Json& out, const App& app) {
    if (const auto* local = app.local())
        out = json::taggedCaseWithValue("local", json::encode(*local));
    else
        out = json::taggedCaseWithValue("server", json::encode(*app.server()));
}

App App::fromJson(const Json& value) {
    const auto name = json::caseName(value, {"local", "server"});
    const auto payload = json::casePayload(value, name);
    if (name == "local")
        return App(payload.required<LocalApp>("_0"));
    return App(payload.required<ServerApp>("_0"));
}

} // namespace tarvo
