/*
 * Holds the new-product form and turns it into one controller call. The setters store text and
 * call notify(); create() checks the form, converts the duration and hands run_ two functions. The
 * first works on copies of the inputs and never touches the model, the second writes the outcome
 * back and notifies.
 */
#include "Settings/Licensing/CreateProductModel.hpp"

#include "Models/Slugify.hpp"
#include "Settings/Licensing/ProductNumbers.hpp"

#include <set>

namespace tarvo {

CreateProductModel::CreateProductModel(std::shared_ptr<LicensingControllerProtocol> controller,
                                       BlockingRunner run, std::function<void(const Product&)> onCreated,
                                       std::function<void()> dismiss)
    : controller_(std::move(controller)), run_(std::move(run)), onCreated_(std::move(onCreated)),
      dismiss_(std::move(dismiss)) {}

void CreateProductModel::setName(std::string name) {
    name_ = std::move(name);
    if (!identifierEdited_)
        identifier_ = slugified(name_, true);
    notify();
}

void CreateProductModel::editIdentifier(const std::string& text) {
    // From here on setName() leaves the identifier alone, even if the field is emptied again.
    identifierEdited_ = true;
    // A trailing "-" survives here, else it would vanish from the field before the next word is
    // typed.
    identifier_ = slugified(text, false);
    notify();
}

std::string CreateProductModel::normalizedIdentifier() const { return slugified(identifier_, true); }

void CreateProductModel::setDeviceLimit(std::string text) {
    deviceLimit_ = std::move(text);
    notify();
}

void CreateProductModel::setDurationDays(std::string text) {
    durationDays_ = std::move(text);
    notify();
}

std::int64_t CreateProductModel::deviceLimitValue() const { return strictInteger(deviceLimit_).value_or(1); }

void CreateProductModel::create() {
    if (!createEnabled())
        return;
    // The duration is converted before isCreating_ is set, so a refused one leaves Create
    // pressable.
    std::optional<std::int64_t> duration;
    try {
        duration = durationInSeconds(durationDays_);
    } catch (const DurationTooLongError&) {
        error_ = std::current_exception();
        notify();
        return;
    }
    isCreating_ = true;
    notify();
    struct Answer {
        bool created = false;
        std::optional<Product> product;
        std::exception_ptr error;
    };
    auto answer = std::make_shared<Answer>();
    run_(
        [controller = controller_, name = name_, identifier = normalizedIdentifier(),
         limit = deviceLimitValue(), duration, answer] {
            // createProduct() only tells whether it worked, so the product is found by its id:
            // with A and B before and A, B and C after, C is the new one.
            std::set<Uuid> before;
            for (const Product& product : controller->products())
                before.insert(product.id);
            // Only this creation's own outcome counts: an error left from an earlier call would
            // make a created product look failed, and a retry would create it twice.
            controller->setError(nullptr);
            answer->created = controller->createProduct(name, identifier, limit, duration);
            if (!answer->created) {
                answer->error = controller->error();
                controller->setError(nullptr);
                return;
            }
            for (const Product& product : controller->products())
                if (!before.count(product.id)) {
                    answer->product = product;
                    break;
                }
        },
        [self = shared_from_this(), answer] {
            self->isCreating_ = false;
            if (!answer->created) {
                self->error_ = answer->error;
                self->notify();
                return;
            }
            // The sheet is dismissed before onCreated_ runs. A creation whose product was not
            // found in the list still closes the sheet, without that call.
            self->notify();
            self->dismiss_();
            if (answer->product)
                self->onCreated_(*answer->product);
        });
}

void CreateProductModel::clearError() {
    error_ = nullptr;
    notify();
}

} // namespace tarvo
