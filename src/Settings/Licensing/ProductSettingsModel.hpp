#pragma once

// The product page apart from drawing: the five fields as typed, the Save button's states, the
// live check of the Stripe identifiers (300 ms after the last change; only the latest check's
// answer counts), the deletion and the checkout link.

#include "Settings/APIKeys/APIKeysPageModel.hpp"
#include "Settings/ViewModel.hpp"
#include "TarvoCore/App/LicensingControllerProtocol.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/Clock.hpp"

#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

/// Made with std::make_shared; answers that come back after it is gone are dropped.
class ProductSettingsModel : public std::enable_shared_from_this<ProductSettingsModel>, public ViewModel {
public:
    enum class StripeFieldState { idle, loading, valid, invalid };
    using ButtonState = HeaderButton::State;
    static constexpr std::chrono::milliseconds stripeCheckDelay{300};
    static constexpr std::chrono::milliseconds doneDisplay{1000};

    /// Each kind of call has its own runner, so that none supersedes another's answer.
    struct Runners {
        BlockingRunner save;
        BlockingRunner check;
        BlockingRunner remove;
    };
    struct Actions {
        std::function<void()> onIssueLicense;
        /// After the service deleted the product.
        std::function<void()> onDelete;
        /// After a save changed the controller's products (the sidebar reads them again).
        std::function<void()> onSaved;
    };

    ProductSettingsModel(Product product, std::shared_ptr<LicensingControllerProtocol> controller,
                         Runners runners, Actions actions, Clock& clock = Clock::system());

    const Product& product() const { return product_; }
    /// The header follows the Name field as it is typed.
    const std::string& name() const { return name_; }
    void setName(std::string text);
    const std::string& deviceLimit() const { return deviceLimit_; }
    void setDeviceLimit(std::string text);
    const std::string& durationDays() const { return durationDays_; }
    void setDurationDays(std::string text);
    const std::string& stripeProductId() const { return stripeProductId_; }
    void setStripeProductId(std::string text);
    const std::string& stripePriceId() const { return stripePriceId_; }
    void setStripePriceId(std::string text);

    StripeFieldState productIdState() const { return productIdState_; }
    StripeFieldState priceIdState() const { return priceIdState_; }
    /// The page came on screen: the stored identifiers are checked.
    void appeared() { scheduleStripeValidation(); }

    ButtonState buttonState() const { return buttonState_; }
    /// What Save sends for the fields as they are now; throws DurationTooLongError.
    UpdateProductRequest updateRequest() const;
    /// Ignored unless the button is idle. A failed update shows the alert and the button goes
    /// back to idle; a success shows the done mark for one second, then checks the Stripe ids.
    void save();

    /// "Delete <stored name>?".
    QString deleteConfirmationTitle() const;
    static QString deleteConfirmationMessage() {
        return "This will permanently delete the product and all associated licenses.";
    }
    bool isDeleteConfirmationPresented() const { return deleteConfirmation_; }
    void requestDelete();
    void dismissDelete();
    /// Deletes through the controller; leaves the page only once the service has deleted it.
    void confirmDelete();

    void issueLicense() {
        if (actions_.onIssueLicense)
            actions_.onIssueLicense();
    }
    QString checkoutURL() const;

    const std::exception_ptr& error() const { return error_; }
    void clearError();

    /// The Days field for a stored duration: whole days, empty for none or 0 or less.
    static std::string daysText(const std::optional<std::int64_t>& durationInSeconds);

private:
    void scheduleStripeValidation();
    void validateStripeIds(unsigned long long check);

    Product product_;
    std::shared_ptr<LicensingControllerProtocol> controller_;
    Runners runners_;
    Actions actions_;
    Clock& clock_;
    /// Timers die with the model.
    QObject timers_;
    std::string name_;
    std::string deviceLimit_;
    std::string durationDays_;
    std::string stripeProductId_;
    std::string stripePriceId_;
    ButtonState buttonState_ = ButtonState::idle;
    bool deleteConfirmation_ = false;
    bool deleting_ = false;
    std::exception_ptr error_;
    StripeFieldState productIdState_ = StripeFieldState::idle;
    StripeFieldState priceIdState_ = StripeFieldState::idle;
    /// The latest scheduled check; an older check's wait or answer finds it changed and stops.
    unsigned long long check_ = 0;
};

} // namespace tarvo
