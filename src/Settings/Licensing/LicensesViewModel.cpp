#include "Settings/Licensing/LicensesViewModel.hpp"

#include "TarvoUI/Support/FinishBeforeQuit.hpp"

#include <algorithm>
#include <deque>

namespace tarvo {

struct LicensesViewModel::Calls : std::enable_shared_from_this<Calls> {
    struct Queued {
        Job job;
        bool isLoad;
        /// A confirmed revoke holds the quit from the moment it is queued until it has been made.
        std::shared_ptr<FinishBeforeQuit::Hold> hold;
    };
    std::shared_ptr<LicensesControllerProtocol> controller;
    BlockingRunner run;
    BlockingRunner runChange;
    std::deque<Queued> queue;
    bool running = false;
    bool runningLoad = false;
    bool quitting = false;
    /// Stops the running load before its next page.
    std::stop_source loadCancel;
    /// The window's model while it exists; it reads each call's outcome back.
    LicensesViewModel* owner = nullptr;

    /// A load that the call now waiting would overtake ends before its next page, and its list
    /// is dropped: what comes next reads the list anew.
    void cancelRunningLoad() {
        if (running && runningLoad)
            loadCancel.request_stop();
    }

    void runNext() {
        // With the window gone or the program quitting nobody reads a list again: only the
        // revokes are still made, and at quit they no longer wait for a load to end.
        while ((!owner || quitting) && !queue.empty() && queue.front().isLoad)
            queue.pop_front();
        if ((running && !(quitting && runningLoad)) || queue.empty())
            return;
        Queued next = std::move(queue.front());
        queue.pop_front();
        running = true;
        runningLoad = next.isLoad;
        loadCancel = std::stop_source();
        if (owner)
            owner->starting(next.isLoad);
        // The work holds the controller and the completion this queue: a window closed meanwhile
        // drops only the reading back, and what waits is still called.
        (next.isLoad ? run : runChange)([controller = controller, job = std::move(next.job),
                                         cancel = loadCancel.get_token()] { job(*controller, cancel); },
                                        [self = shared_from_this(), hold = std::move(next.hold)] {
                                            self->running = false;
                                            if (self->owner)
                                                self->owner->finished();
                                            self->runNext();
                                        });
    }
};

LicensesViewModel::LicensesViewModel(std::shared_ptr<LicensesControllerProtocol> controller,
                                     BlockingRunner run, std::function<License::Date()> now,
                                     BlockingRunner runChange)
    : controller_(std::move(controller)), now_(std::move(now)), calls_(std::make_shared<Calls>()) {
    calls_->controller = controller_;
    calls_->runChange = runChange ? std::move(runChange) : run;
    calls_->run = std::move(run);
    calls_->owner = this;
    licenses_ = controller_->licenses();
    searchText_ = controller_->searchText();
    statusFilter_ = controller_->statusFilter();
    productFilter_ = controller_->productFilter();
    selectedLicenseID_ = controller_->selectedLicenseID();
    isLoading_ = controller_->isLoading();
    error_ = seenError_ = controller_->error();
}

LicensesViewModel::~LicensesViewModel() {
    // Nobody reads the list of a closed window.
    calls_->owner = nullptr;
    calls_->cancelRunningLoad();
}

bool LicensesViewModel::busy() const { return calls_->running || !calls_->queue.empty(); }

void LicensesViewModel::load() {
    // A load that has not started yet will read the latest list anyway.
    for (const Calls::Queued& queued : calls_->queue)
        if (queued.isLoad)
            return;
    enqueue([](LicensesControllerProtocol& controller, std::stop_token cancel) { controller.load(cancel); },
            true);
}

void LicensesViewModel::enqueue(Job job, bool isLoad) {
    std::shared_ptr<FinishBeforeQuit::Hold> hold;
    if (!isLoad)
        hold = FinishBeforeQuit::hold([calls = std::weak_ptr<Calls>(calls_)] {
            if (auto waiting = calls.lock()) {
                waiting->quitting = true;
                waiting->runNext();
            }
        });
    // A revoke goes before the loads still waiting: it is what the user is waiting for, and the
    // loads read the list after it anyway.
    auto place = calls_->queue.end();
    if (!isLoad)
        place = std::find_if(calls_->queue.begin(), calls_->queue.end(),
                             [](const Calls::Queued& queued) { return queued.isLoad; });
    calls_->queue.insert(place, {std::move(job), isLoad, std::move(hold)});
    calls_->cancelRunningLoad();
    calls_->runNext();
}

void LicensesViewModel::starting(bool isLoad) {
    handedSelection_ = selectedLicenseID_;
    selectionTouched_ = false;
    if (isLoad && !isLoading_) {
        isLoading_ = true;
        notify();
    }
}

void LicensesViewModel::finished() {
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
}

void LicensesViewModel::handOver() {
    if (calls_->running)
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
    enqueue([productID, licenseID](LicensesControllerProtocol& controller,
                                   std::stop_token) { controller.revokeLicense(productID, licenseID); },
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
        [productID, licenseID, activationID](LicensesControllerProtocol& controller, std::stop_token) {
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
