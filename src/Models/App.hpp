#pragma once

#include "Models/AppProtocol.hpp"
#include "Models/LocalApp.hpp"
#include "Models/ServerApp.hpp"

#include <variant>

namespace tarvo {

/// One app of either kind. Every member is the payload's, computed when asked.
class App final : public AppProtocol {
public:
    App(LocalApp app) : value_(std::move(app)) {}
    App(ServerApp app) : value_(std::move(app)) {}

    const Uuid& id() const override;
    const std::string& name() const override;
    const std::string& bundleIdentifier() const override;
    const std::optional<std::string>& edDSAPublicKey() const override;
    Url appcastURL() const override;
    const std::optional<Url>& iconURL() const override;
    const std::vector<Release>& releases() const override;
    std::optional<Url> downloadURL() const override;

    /// Replaces the payload's releases; the case and every other field stay.
    void setReleases(std::vector<Release> releases);

    /// The payload when the case matches, else nullptr.
    const LocalApp* local() const { return std::get_if<LocalApp>(&value_); }
    const ServerApp* server() const { return std::get_if<ServerApp>(&value_); }
    LocalApp* local() { return std::get_if<LocalApp>(&value_); }
    ServerApp* server() { return std::get_if<ServerApp>(&value_); }

    static App mock() { return App(ServerApp::mock()); }
    /// Exactly one of "local" and "server" must be present, holding its record under "_0".
    static App fromJson(const Json& value);

    /// Same case and equal payloads, releases included.
    friend bool operator==(const App& a, const App& b) { return a.value_ == b.value_; }

private:
    std::variant<LocalApp, ServerApp> value_;
};

/// {"local": {"_0": LocalApp}} or {"server": {"_0": ServerApp}}.
void to_json(Json& out, const App& app);

} // namespace tarvo
