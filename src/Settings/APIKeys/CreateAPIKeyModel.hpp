#pragma once

// The new-API-key sheet apart from drawing: the name and scope being entered, when Create may be
// pressed, and what happens with the controller's answer.

#include "Settings/APIKeys/APIKeysPageModel.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace tarvo {

/// Made with std::make_shared: a running creation keeps it alive until its answer is handled.
class CreateAPIKeyModel : public std::enable_shared_from_this<CreateAPIKeyModel>, public ViewModel {
public:
    CreateAPIKeyModel(APIKeysControllerProtocol& controller, BlockingRunner run,
                      std::function<void(CreatedAPIKey)> onCreated, std::function<void()> dismiss);

    const std::string& name() const { return name_; }
    void setName(std::string name);
    /// The name without white space or line breaks at either end.
    std::string trimmedName() const;

    APIKeyScope scope() const { return scope_; }
    void setScope(APIKeyScope scope);
    /// What the selected scope allows.
    std::string_view scopeSummary() const { return summary(scope_); }

    bool isCreating() const { return isCreating_; }
    bool createEnabled() const { return !isCreating_ && !trimmedName().empty(); }

    /// Sends the trimmed name and scope; a second start while one runs does nothing.
    void createKey();
    /// Closes the sheet without creating anything.
    void cancel() { dismiss_(); }

    /// The failure of the last creation, shown in the sheet's alert; "OK" clears it.
    const std::exception_ptr& error() const { return error_; }
    void clearError();

private:
    APIKeysControllerProtocol& controller_;
    BlockingRunner run_;
    std::function<void(CreatedAPIKey)> onCreated_;
    std::function<void()> dismiss_;
    std::string name_;
    APIKeyScope scope_ = APIKeyScope::release;
    bool isCreating_ = false;
    std::exception_ptr error_;
};

} // namespace tarvo
