/*
 * Keeps the edited texts of one product and carries its saving, deleting and Stripe checking to
 * the controller. Edits change only the field texts; the stored product stays as it was given and
 * supplies the id, the title of the delete question and the fallback device limit. Each controller
 * call goes through a runner in two steps: a job that fills a shared answer, and a follow-up that
 * locks a weak pointer to the model before it touches any state. Visible changes are announced
 * through notify().
 */
#include "Settings/Licensing/ProductSettingsModel.hpp"

#include "Settings/Licensing/ProductNumbers.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"

namespace tarvo {

namespace {

// An absent verdict leaves the field without a mark; only an explicit false marks it invalid.
ProductSettingsModel::StripeFieldState verdict(const std::optional<bool>& valid) {
    using State = ProductSettingsModel::StripeFieldState;
    if (!valid)
        return State::idle;
    return *valid ? State::valid : State::invalid;
}

// An empty field travels as an absent id, in the check as well as in the update.
std::optional<std::string> unlessEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

/// Runs one change through the controller; `done` learns whether the service made it and, when
/// not, the failure, which is taken out of the controller so that it is reported once, here.
void runChange(const BlockingRunner& run, std::shared_ptr<LicensingControllerProtocol> controller,
               std::function<bool(LicensingControllerProtocol&)> change,
               std::function<void(bool made, std::exception_ptr error)> done) {
    struct Answer {
        bool made = false;
        std::exception_ptr error;
    };
    // Shared by both closures: the job writes it, the follow-up reads it, and it lives until the
    // last of them is gone.
    auto answer = std::make_shared<Answer>();
    run(
        [controller = std::move(controller), change = std::move(change), answer] {
            answer->made = change(*controller);
            if (!answer->made) {
                answer->error = controller->error();
                controller->setError(nullptr);
            }
        },
        [done = std::move(done), answer] { done(answer->made, answer->error); });
}

} // namespace

// The texts are filled from product_, not from the parameter, which has been moved from by then;
// this relies on product_ being declared before them.
ProductSettingsModel::ProductSettingsModel(Product product,
                                           std::shared_ptr<LicensingControllerProtocol> controller,
                                           Runners runners, Actions actions, Clock& clock)
    : product_(std::move(product)), controller_(std::move(controller)), runners_(std::move(runners)),
      actions_(std::move(actions)), clock_(clock), name_(product_.name),
      deviceLimit_(std::to_string(product_.deviceLimit)), durationDays_(daysText(product_.durationInSeconds)),
      stripeProductId_(product_.stripeProductId.value_or("")),
      stripePriceId_(product_.stripePriceId.value_or("")) {}

// The inverse of durationInSeconds() for whole days: 2592000 gives "30", and no duration gives the
// empty text that is read back as perpetual.
std::string ProductSettingsModel::daysText(const std::optional<std::int64_t>& durationInSeconds) {
    if (!durationInSeconds || *durationInSeconds <= 0)
        return {};
    return std::to_string(*durationInSeconds / secondsPerLicenseDay);
}

void ProductSettingsModel::setName(std::string text) {
    name_ = std::move(text);
    notify();
}

void ProductSettingsModel::setDeviceLimit(std::string text) {
    deviceLimit_ = std::move(text);
    notify();
}

void ProductSettingsModel::setDurationDays(std::string text) {
    durationDays_ = std::move(text);
    notify();
}

void ProductSettingsModel::setStripeProductId(std::string text) {
    // Text that did not change starts no new check, so the marks and a pending answer stay
    // current.
    if (text == stripeProductId_)
        return;
    stripeProductId_ = std::move(text);
    scheduleStripeValidation();
}

void ProductSettingsModel::setStripePriceId(std::string text) {
    if (text == stripePriceId_)
        return;
    stripePriceId_ = std::move(text);
    scheduleStripeValidation();
}

void ProductSettingsModel::scheduleStripeValidation() {
    // Raised before the empty case too: when both fields are cleared while a check is under way,
    // its late answer carries the old number and cannot put marks back.
    const unsigned long long check = ++check_;
    if (stripeProductId_.empty() && stripePriceId_.empty()) {
        productIdState_ = priceIdState_ = StripeFieldState::idle;
        notify();
        return;
    }
    productIdState_ = stripeProductId_.empty() ? StripeFieldState::idle : StripeFieldState::loading;
    priceIdState_ = stripePriceId_.empty() ? StripeFieldState::idle : StripeFieldState::loading;
    notify();
    std::weak_ptr<ProductSettingsModel> weak = weak_from_this();
    // Typing three characters within 300 ms sets three timers, but only the last one finds its
    // number current and starts validateStripeIds().
    clock_.after(stripeCheckDelay, &timers_, [weak, check] {
        auto self = weak.lock();
        if (self && check == self->check_)
            self->validateStripeIds(check);
    });
}

void ProductSettingsModel::validateStripeIds(unsigned long long check) {
    struct Answer {
        std::optional<StripeValidationResponse> response;
        std::exception_ptr error;
    };
    auto answer = std::make_shared<Answer>();
    // The job owns copies of the ids and a share of the controller, so it needs nothing from the
    // model, which may be gone or edited before it ends.
    runners_.check(
        [controller = controller_, productID = product_.id, productId = unlessEmpty(stripeProductId_),
         priceId = unlessEmpty(stripePriceId_), answer] {
            try {
                answer->response = controller->validateStripe(productID, productId, priceId);
            } catch (...) {
                answer->error = std::current_exception();
            }
        },
        [weak = weak_from_this(), check, answer] {
            auto self = weak.lock();
            // A newer check was scheduled meanwhile: this answer is stale.
            if (!self || check != self->check_)
                return;
            if (answer->response) {
                self->productIdState_ = verdict(answer->response->stripeProductValid);
                self->priceIdState_ = verdict(answer->response->stripePriceValid);
            } else {
                // The failure itself is not shown: the marks of the filled fields say it.
                if (!self->stripeProductId_.empty())
                    self->productIdState_ = StripeFieldState::invalid;
                if (!self->stripePriceId_.empty())
                    self->priceIdState_ = StripeFieldState::invalid;
            }
            self->notify();
        });
}

UpdateProductRequest ProductSettingsModel::updateRequest() const {
    UpdateProductRequest request;
    request.name = name_;
    // Text that is no integer falls back to the stored limit: with 3 stored, "abc" sends 3.
    request.deviceLimit = strictInteger(deviceLimit_).value_or(product_.deviceLimit);
    request.durationInSeconds = durationInSeconds(durationDays_);
    request.stripeProductId = unlessEmpty(stripeProductId_);
    request.stripePriceId = unlessEmpty(stripePriceId_);
    return request;
}

void ProductSettingsModel::save() {
    if (buttonState_ != ButtonState::idle)
        return;
    UpdateProductRequest request;
    // The request is built before the button changes, so a duration that is too long shows the
    // error and leaves the button idle for another try.
    try {
        request = updateRequest();
    } catch (const DurationTooLongError&) {
        error_ = std::current_exception();
        notify();
        return;
    }
    buttonState_ = ButtonState::loading;
    notify();
    runChange(
        runners_.save, controller_,
        [id = product_.id, request](LicensingControllerProtocol& controller) {
            return controller.updateProduct(id, request);
        },
        [weak = weak_from_this()](bool updated, std::exception_ptr error) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!updated) {
                self->error_ = error;
                self->buttonState_ = ButtonState::idle;
                self->notify();
                return;
            }
            // Done is not idle, so save() stays blocked until the timer below has run.
            self->buttonState_ = ButtonState::done;
            self->notify();
            if (self->actions_.onSaved)
                self->actions_.onSaved();
            // Weak again, since a strong pointer in the timer would keep the model alive after its
            // page is gone.
            std::weak_ptr<ProductSettingsModel> later = self;
            self->clock_.after(doneDisplay, &self->timers_, [later] {
                if (auto model = later.lock()) {
                    model->scheduleStripeValidation();
                    model->buttonState_ = ButtonState::idle;
                    model->notify();
                }
            });
        });
}

QString ProductSettingsModel::deleteConfirmationTitle() const {
    return "Delete " + QString::fromStdString(product_.name) + "?";
}

void ProductSettingsModel::requestDelete() {
    deleteConfirmation_ = true;
    notify();
}

void ProductSettingsModel::dismissDelete() {
    deleteConfirmation_ = false;
    notify();
}

void ProductSettingsModel::confirmDelete() {
    // Cleared before the test for a running deletion, so the question is withdrawn even when no
    // second call is started.
    deleteConfirmation_ = false;
    notify();
    if (deleting_)
        return;
    deleting_ = true;
    runChange(
        runners_.remove, controller_,
        [id = product_.id](LicensingControllerProtocol& controller) { return controller.deleteProduct(id); },
        [weak = weak_from_this()](bool deleted, std::exception_ptr error) {
            auto self = weak.lock();
            if (!self)
                return;
            // Reset for both outcomes, so that a failed deletion can be tried again.
            self->deleting_ = false;
            if (!deleted) {
                self->error_ = error;
                self->notify();
                return;
            }
            // The last step, because the callback may close the page; self keeps the model alive
            // until it returns.
            if (self->actions_.onDelete)
                self->actions_.onDelete();
        });
}

QString ProductSettingsModel::checkoutURL() const {
    return QString::fromStdString(ServiceURL::productCheckoutURL(product_.id).text());
}

void ProductSettingsModel::clearError() {
    error_ = nullptr;
    notify();
}

} // namespace tarvo
