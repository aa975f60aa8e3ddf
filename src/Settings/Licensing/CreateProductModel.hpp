#pragma once

// The new-product sheet apart from drawing: the name, the identifier derived from it until the
// user edits it, the device limit and duration as typed, when Create may be pressed, and what the
// creation's outcome does.

#include "Settings/APIKeys/APIKeysPageModel.hpp"
#include "Settings/ViewModel.hpp"
#include "TarvoCore/App/LicensingControllerProtocol.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

/// Made with std::make_shared: a running creation keeps it alive until its answer is taken in,
/// so a product created after the sheet closed still reaches `onCreated`.
class CreateProductModel : public std::enable_shared_from_this<CreateProductModel>, public ViewModel {
public:
    CreateProductModel(std::shared_ptr<LicensingControllerProtocol> controller, BlockingRunner run,
                       std::function<void(const Product&)> onCreated, std::function<void()> dismiss);

    const std::string& name() const { return name_; }
    /// Also fills the identifier, until the identifier field has been edited.
    void setName(std::string name);
    const std::string& identifier() const { return identifier_; }
    /// An edit of the identifier field: kept as a slug that may end in one "-".
    void editIdentifier(const std::string& text);
    /// The identifier without a trailing "-": what Create tests and sends.
    std::string normalizedIdentifier() const;

    const std::string& deviceLimit() const { return deviceLimit_; }
    void setDeviceLimit(std::string text);
    const std::string& durationDays() const { return durationDays_; }
    void setDurationDays(std::string text);

    /// The limit sent: the field as a strict integer (any value), else 1.
    std::int64_t deviceLimitValue() const;

    bool isCreating() const { return isCreating_; }
    bool createEnabled() const { return !isCreating_ && !name_.empty() && !normalizedIdentifier().empty(); }
    /// Sends the product; ignored while Create is disabled. A duration too long for seconds is
    /// refused with its reason, and nothing is sent.
    void create();
    void close() { dismiss_(); }

    const std::exception_ptr& error() const { return error_; }
    void clearError();

private:
    std::shared_ptr<LicensingControllerProtocol> controller_;
    BlockingRunner run_;
    std::function<void(const Product&)> onCreated_;
    std::function<void()> dismiss_;
    std::string name_;
    std::string identifier_;
    bool identifierEdited_ = false;
    std::string deviceLimit_ = "1";
    std::string durationDays_;
    bool isCreating_ = false;
    std::exception_ptr error_;
};

} // namespace tarvo
