#pragma once

#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/App/ObservableObject.hpp"
#include "TarvoCore/Services/Auth/MockTokenController.hpp"

#include "support/FakeService.hpp"

#include <map>
#include <memory>
#include <string>

namespace tarvo::test {

/// Counts the change notifications of one controller, by property.
class Notifications {
public:
    explicit Notifications(ObservableObject& object)
        : connection_(
              object.changed().connect([this](std::string_view name) { ++counts_[std::string(name)]; })) {}

    int operator[](const std::string& name) const {
        auto found = counts_.find(name);
        return found == counts_.end() ? 0 : found->second;
    }
    void reset() { counts_.clear(); }

private:
    std::map<std::string, int> counts_;
    ScopedConnection connection_;
};

/// The fake service with a signed-in user and a client that carries the user's token.
struct ServiceSession {
    FakeService service;
    FakeService::Account account = service.addUser("dev@example.com", "password", "Dev");
    std::shared_ptr<MockTokenController> token = [this] {
        auto token = std::make_shared<MockTokenController>();
        token->savedToken = SecretText(account.token);
        return token;
    }();
    std::shared_ptr<APIClient> client = std::make_shared<APIClient>(*Url::parse(service.baseUrl()), token);

    Uuid addApp(const std::string& bundleIdentifier = "com.example.Demo") {
        return *Uuid::parse(service.addApp(account.id, "Demo", bundleIdentifier)["id"].get<std::string>());
    }
    /// How many requests the service received for that method and path.
    int requestsTo(const std::string& method, const std::string& path) const {
        int count = 0;
        for (const RecordedRequest& request : service.requests())
            count += request.method == method && request.path == path;
        return count;
    }
};

/// What an error tells; empty for none.
inline std::string messageOf(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return {};
}

/// The kind of the APIError stored in a controller's error; nothing for none or another type.
inline std::optional<APIError::Kind> apiErrorKind(const std::exception_ptr& error) {
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const APIError& failure) {
        return failure.kind();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace tarvo::test
