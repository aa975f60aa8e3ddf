/*
 * Holds the issue-licence form and sends it as one request. Setters store a value and notify;
 * issue() hands run_ a function that calls the controller and one that stores either the licence
 * or the error. Once a licence is stored the model issues no other.
 */
#include "Settings/Licensing/IssueLicenseModel.hpp"

namespace tarvo {

QString IssueLicenseModel::title(ExpiryMode mode) {
    switch (mode) {
    case ExpiryMode::productDuration:
        return "Use product duration";
    case ExpiryMode::never:
        return "Never expires";
    case ExpiryMode::custom:
        return "Custom date";
    }
    return {};
}

IssueLicenseModel::IssueLicenseModel(std::shared_ptr<LicensingControllerProtocol> controller, Uuid productID,
                                     std::string productName, BlockingRunner run,
                                     std::function<void()> dismiss, Date createdAt)
    : controller_(std::move(controller)), productID_(productID), productName_(std::move(productName)),
      run_(std::move(run)), dismiss_(std::move(dismiss)), customExpiry_(createdAt + defaultExpiryOffset) {}

void IssueLicenseModel::setCustomerEmail(std::string email) {
    customerEmail_ = std::move(email);
    notify();
}

void IssueLicenseModel::setExpiryMode(ExpiryMode mode) {
    expiryMode_ = mode;
    notify();
}

void IssueLicenseModel::setCustomExpiry(Date date) {
    customExpiry_ = date;
    notify();
}

void IssueLicenseModel::setSendEmail(bool on) {
    sendEmail_ = on;
    notify();
}

// Starts from an empty request and sets only what the form asks for: with no e-mail and the
// product's duration, nothing is set.
IssueLicenseRequest IssueLicenseModel::request() const {
    IssueLicenseRequest request;
    if (!customerEmail_.empty()) {
        request.customerEmail = customerEmail_;
        // The toggle keeps its value without an e-mail, so it counts only inside this branch.
        if (sendEmail_)
            request.sendEmail = true;
    }
    if (expiryMode_ == ExpiryMode::never)
        request.neverExpires = true;
    if (expiryMode_ == ExpiryMode::custom)
        request.expiresAt = customExpiry_;
    return request;
}

void IssueLicenseModel::issue() {
    // A failed request leaves issuedLicense_ empty, so Issue can be pressed again.
    if (isIssuing_ || issuedLicense_)
        return;
    isIssuing_ = true;
    notify();
    struct Answer {
        std::optional<License> license;
        std::exception_ptr error;
    };
    auto answer = std::make_shared<Answer>();
    run_(
        [controller = controller_, productID = productID_, request = request(), answer] {
            // An exception travels in the answer, as the completion is what reports it.
            try {
                answer->license = controller->issueLicense(productID, request);
            } catch (...) {
                answer->error = std::current_exception();
            }
        },
        [self = shared_from_this(), answer] {
            // The outcome is in place before the one notify(), so the view goes straight from
            // loading to the key or the error.
            if (answer->license)
                self->issuedLicense_ = std::move(answer->license);
            else
                self->error_ = answer->error;
            self->isIssuing_ = false;
            self->notify();
        });
}

void IssueLicenseModel::clearError() {
    error_ = nullptr;
    notify();
}

} // namespace tarvo
