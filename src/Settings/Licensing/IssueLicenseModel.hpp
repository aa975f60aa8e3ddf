#pragma once

// The issue-licence sheet apart from drawing: the form, the request it makes of it, and the move
// from the form to the issued key.

#include "Settings/APIKeys/APIKeysPageModel.hpp"
#include "Settings/ViewModel.hpp"
#include "TarvoCore/App/LicensingControllerProtocol.hpp"

#include <QString>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

/// Made with std::make_shared: a running request keeps it alive until its answer is taken in.
class IssueLicenseModel : public std::enable_shared_from_this<IssueLicenseModel>, public ViewModel {
public:
    using Date = std::chrono::system_clock::time_point;
    enum class ExpiryMode { productDuration, never, custom };
    static constexpr std::array<ExpiryMode, 3> allExpiryModes{ExpiryMode::productDuration, ExpiryMode::never,
                                                              ExpiryMode::custom};
    static QString title(ExpiryMode mode);
    /// 365 days of 86,400 seconds after the sheet was made.
    static constexpr std::chrono::seconds defaultExpiryOffset{31536000};

    IssueLicenseModel(std::shared_ptr<LicensingControllerProtocol> controller, Uuid productID,
                      std::string productName, BlockingRunner run, std::function<void()> dismiss,
                      Date createdAt = std::chrono::system_clock::now());

    const std::string& productName() const { return productName_; }
    /// "Issue License", or "License Issued" once the key is there.
    QString sheetTitle() const { return issuedLicense_ ? "License Issued" : "Issue License"; }

    const std::string& customerEmail() const { return customerEmail_; }
    void setCustomerEmail(std::string email);
    ExpiryMode expiryMode() const { return expiryMode_; }
    void setExpiryMode(ExpiryMode mode);
    Date customExpiry() const { return customExpiry_; }
    void setCustomExpiry(Date date);
    bool sendEmail() const { return sendEmail_; }
    void setSendEmail(bool on);
    /// The notification box is usable only with an e-mail; its toggle keeps its value.
    bool notificationEnabled() const { return !customerEmail_.empty(); }

    /// What "Issue" sends now: an absent field is left out.
    IssueLicenseRequest request() const;

    bool isIssuing() const { return isIssuing_; }
    bool issueEnabled() const { return !isIssuing_; }
    const std::optional<License>& issuedLicense() const { return issuedLicense_; }
    /// Sends one request with the inputs as they are now; ignored while one runs.
    void issue();
    /// The close button, Escape, or "Done".
    void close() { dismiss_(); }

    const std::exception_ptr& error() const { return error_; }
    void clearError();

private:
    std::shared_ptr<LicensingControllerProtocol> controller_;
    Uuid productID_;
    std::string productName_;
    BlockingRunner run_;
    std::function<void()> dismiss_;
    std::string customerEmail_;
    ExpiryMode expiryMode_ = ExpiryMode::productDuration;
    Date customExpiry_;
    bool sendEmail_ = false;
    bool isIssuing_ = false;
    std::optional<License> issuedLicense_;
    std::exception_ptr error_;
};

} // namespace tarvo
