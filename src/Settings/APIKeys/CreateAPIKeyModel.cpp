#include "Settings/APIKeys/CreateAPIKeyModel.hpp"

#include "Platform/Unicode.hpp"

#include <memory>

namespace tarvo {

CreateAPIKeyModel::CreateAPIKeyModel(APIKeysControllerProtocol& controller, BlockingRunner run,
                                     std::function<void(CreatedAPIKey)> onCreated,
                                     std::function<void()> dismiss)
    : controller_(controller), run_(std::move(run)), onCreated_(std::move(onCreated)),
      dismiss_(std::move(dismiss)) {}

void CreateAPIKeyModel::setName(std::string name) {
    name_ = std::move(name);
    notify();
}

std::string CreateAPIKeyModel::trimmedName() const { return trimmingWhitespaceAndNewlines(name_); }

void CreateAPIKeyModel::setScope(APIKeyScope scope) {
    scope_ = scope;
    notify();
}

void CreateAPIKeyModel::createKey() {
    if (isCreating_ || trimmedName().empty())
        return;
    isCreating_ = true;
    // An error left over from an earlier call would otherwise be taken for this creation's
    // failure, and the key it made would be thrown away with its only copy of the token.
    controller_.setError(nullptr);
    notify();
    auto created = std::make_shared<std::optional<CreatedAPIKey>>();
    run_([&controller = controller_, created, name = trimmedName(),
          scope = scope_] { *created = controller.create(name, scope); },
         // The sheet may close while the request runs; the answer is still taken in.
         [self = shared_from_this(), this, created] {
             isCreating_ = false;
             if (*created) {
                 // The key exists whatever went wrong after it was made (a failed reload of the
                 // list): its token is shown now or never. Such an error stays with the
                 // controller, whose page reports it on its own.
                 onCreated_(std::move(**created));
                 dismiss_();
                 return;
             }
             if (controller_.error()) {
                 error_ = controller_.error();
                 controller_.setError(nullptr);
             }
             notify();
         });
}

void CreateAPIKeyModel::clearError() {
    error_ = nullptr;
    notify();
}

} // namespace tarvo
