/*
 * Changes the shared state between a willChange and a didChange signal, and resolves the selection
 * on demand. setApp() keeps just an id, and app() searches the current list for it, so a reloaded
 * app is found without selecting it again.
 */
#include "Models/AppState.hpp"

namespace tarvo {

void AppState::updateApps(const std::function<void(std::vector<App>&)>& change) {
    willChange.emit(Property::apps);
    change(apps_);
    didChange.emit(Property::apps);
}

void AppState::setError(std::exception_ptr error) {
    willChange.emit(Property::error);
    error_ = std::move(error);
    didChange.emit(Property::error);
}

std::optional<App> AppState::app() const {
    if (apps_.empty() || !selectedAppID_)
        return std::nullopt;
    for (const auto& app : apps_) {
        if (app.id() == *selectedAppID_)
            return app;
    }
    return std::nullopt;
}

void AppState::setApp(const std::optional<App>& app) {
    setSelectedAppID(app ? std::optional<Uuid>(app->id()) : std::nullopt);
}

} // namespace tarvo
