#include "Settings/Licensing/LicensesViewModel.hpp"

#include <algorithm>

namespace tarvo {

LicensesViewModel::LicensesViewModel(std::shared_ptr<LicensesControllerProtocol> controller,
                                     BlockingRunner run, std::function<License::Date()> now)
    : controller_(std::move(controller)), run_(std::move(run)), now_(std::move(now)) {
    licenses_ = controller_->licenses();
    searchText_ = controller_->searchText();
    statusFilter_ = controller_->statusFilter();
    productFilter_ = controller_->productFilter();
    selectedLicenseID_ = controller_->selectedLicenseID();
    isLoading_ = controller_->isLoading();
    error_ = seenError_ = controller_->error();
}

void LicensesViewModel::load() {
    // A load that has not started yet will read the latest list anyway.
    for (const Queued& queued : queue_)
        if (queued.isLoad)
            return;
    enqueue([](LicensesControllerProtocol& controller) { controller.load(); }, true);
}

void LicensesViewModel::enqueue(Job job, bool isLoad) {
    queue_.push_back({std::move(job), isLoad});
    runNext();
}

void LicensesViewModel::runNext() {
    if (running_ || queue_.empty())
        return;
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    handOver();
    handedSelection_ = selectedLicenseID_;
    selectionTouched_ = false;
    if (next.isLoad && !isLoading_) {
        isLoading_ = true;
        notify();
    }
    // The work holds the controller: a window closed meanwhile drops only the answer.
    run_([controller = controller_, job = std::move(next.job)] { job(*controller); }, [this] { finished(); });
}

void LicensesViewModel::finished() {
    running_ = false;
    licenses_ = controller_->licenses();
    isLoading_ = controller_->isLoading();
    if (controller_->selectedLicenseID() != handedSelection_ && !selectionTouched_)
        selectedLicenseID_ = controller_->selectedLicenseID();
    if (controller_->error() != seenError_) {
        seenError_ = controller_->error();
        error_ = seenError_;
    }
    handOver();
    notify();
    runNext();
}

void LicensesViewModel::handOver() {
    if (running_)
        return;
    controller_->setSearchText(searchText_);
    controller_->setStatusFilter(statusFilter_);
    controller_->setProductFilter(productFilter_);
    controller_->setSelectedLicenseID(selectedLicenseID_);
    if (!error_ && controller_->error()) {
        controller_->setError(nullptr);
        seenError_ = nullptr;
    }
}

std::vector<License> LicensesViewModel::rows() const {
    return filterLicenses(licenses_, searchText_, statusFilter_, productFilter_, now_());
}

void LicensesViewModel::setSearchText(std::string text) {
    searchText_ = std::move(text);
    handOver();
    notify();
}

void LicensesViewModel::setStatusFilter(std::optional<LicenseStatusFilter> filter) {
    statusFilter_ = filter;
    handOver();
    notify();
}

QString LicensesViewModel::statusMenuTitle() const {
    if (!statusFilter_)
        return "Status";
    const std::string_view name = title(*statusFilter_);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

void LicensesViewModel::setProductFilter(std::optional<Uuid> product) {
    productFilter_ = product;
    handOver();
    notify();
}

void LicensesViewModel::select(std::optional<Uuid> id) {
    if (selectedLicenseID_ == id)
        return;
    selectedLicenseID_ = id;
    selectionTouched_ = true;
    handOver();
    notify();
}

std::optional<License> LicensesViewModel::selectedLicense() const {
    if (!selectedLicenseID_)
        return std::nullopt;
    for (const License& license : licenses_)
        if (license.id == *selectedLicenseID_)
            return license;
    return std::nullopt;
}

void LicensesViewModel::clearError() {
    error_ = nullptr;
    handOver();
    notify();
}

std::optional<License> LicensesViewModel::menuLicense(const std::vector<Uuid>& rows) const {
    if (rows.empty())
        return std::nullopt;
    for (const License& license : licenses_)
        if (license.id == rows.front())
            return license;
    return std::nullopt;
}

void LicensesViewModel::requestRevokeLicense(const License& license) {
    revokeLicenseTarget_ = license;
    notify();
}

void LicensesViewModel::requestRevokeActivation(const License& license, const LicenseActivation& activation) {
    revokeActivationTarget_ = ActivationTarget{license, activation};
    notify();
}

RevokeConfirmation LicensesViewModel::licenseConfirmation() {
    return {"Revoke this license?",
            "This permanently deletes the license and deactivates all of its devices.", "Revoke"};
}

RevokeConfirmation LicensesViewModel::activationConfirmation() {
    return {"Revoke this device?", "Frees the seat so the customer can activate another device.", "Revoke"};
}

void LicensesViewModel::confirmRevokeLicense() {
    if (!revokeLicenseTarget_)
        return;
    const Uuid productID = revokeLicenseTarget_->product.id;
    const Uuid licenseID = revokeLicenseTarget_->id;
    revokeLicenseTarget_.reset();
    notify();
    enqueue([productID, licenseID](
                LicensesControllerProtocol& controller) { controller.revokeLicense(productID, licenseID); },
            false);
}

void LicensesViewModel::confirmRevokeActivation() {
    if (!revokeActivationTarget_)
        return;
    const Uuid productID = revokeActivationTarget_->license.product.id;
    const Uuid licenseID = revokeActivationTarget_->license.id;
    const Uuid activationID = revokeActivationTarget_->activation.id;
    revokeActivationTarget_.reset();
    notify();
    enqueue(
        [productID, licenseID, activationID](LicensesControllerProtocol& controller) {
            controller.revokeActivation(productID, licenseID, activationID);
        },
        false);
}

void LicensesViewModel::dismissRevokeLicense() {
    revokeLicenseTarget_.reset();
    notify();
}

void LicensesViewModel::dismissRevokeActivation() {
    revokeActivationTarget_.reset();
    notify();
}

} // namespace tarvo
