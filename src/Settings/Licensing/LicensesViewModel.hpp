#pragma once

// The licences window's table apart from drawing: the rows after search and filters, the two
// filter menus, the inspector's licence, the loading spinner, the error, the row menu and the two
// revoke confirmations. The data work is the controller's.
//
// The controller blocks while it talks to the service and changes its state inside that call, so
// it is called from one worker at a time, one call after another, and read back here on the UI
// thread when each call has ended. What the user changes meanwhile (search, filters, selection,
// a dismissed error) is kept here and handed to the controller between calls. The calls outlive
// the window: a revoke confirmed behind a running call is still sent after the window has closed.

#include "Settings/APIKeys/APIKeysPageModel.hpp"
#include "Settings/Licensing/LicensePresentation.hpp"
#include "Settings/ViewModel.hpp"
#include "TarvoCore/App/LicensesControllerProtocol.hpp"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvo {

struct RevokeConfirmation {
    QString title;
    QString message;
    QString button;
};

class LicensesViewModel : public ViewModel {
public:
    struct ActivationTarget {
        License license;
        LicenseActivation activation;
    };

    /// `run` must deliver every completion, also after the window has gone, for the calls
    /// waiting behind it to be made; `runChange` runs the revokes (by default `run`), which quit
    /// lets finish.
    LicensesViewModel(
        std::shared_ptr<LicensesControllerProtocol> controller, BlockingRunner run,
        std::function<License::Date()> now = [] { return std::chrono::system_clock::now(); },
        BlockingRunner runChange = {});
    ~LicensesViewModel();
    LicensesViewModel(const LicensesViewModel&) = delete;
    LicensesViewModel& operator=(const LicensesViewModel&) = delete;

    /// Asks the controller to load; a load already waiting to run covers this one. A running load
    /// stops before its next page, unread, when a revoke or a newer load is asked for, or when the
    /// window goes.
    void load();
    /// A call to the controller is running or waiting.
    bool busy() const;

    const std::vector<License>& licenses() const { return licenses_; }
    /// The table's rows: the licences that pass the search and both filters, in their order.
    std::vector<License> rows() const;

    const std::string& searchText() const { return searchText_; }
    void setSearchText(std::string text);
    const std::optional<LicenseStatusFilter>& statusFilter() const { return statusFilter_; }
    void setStatusFilter(std::optional<LicenseStatusFilter> filter);
    /// The status menu's label: the chosen filter's title, or "Status".
    QString statusMenuTitle() const;
    const std::optional<Uuid>& productFilter() const { return productFilter_; }
    void setProductFilter(std::optional<Uuid> product);
    std::vector<ProductOption> productOptions() const { return tarvo::productOptions(licenses_); }

    const std::optional<Uuid>& selectedLicenseID() const { return selectedLicenseID_; }
    void select(std::optional<Uuid> id);
    /// The selected licence among all loaded licences (a search may hide its row); the inspector
    /// shows exactly while there is one.
    std::optional<License> selectedLicense() const;
    /// Closing the inspector clears the selection.
    void closeInspector() { select(std::nullopt); }

    /// The spinner over the table: loading with nothing loaded yet.
    bool showsSpinner() const { return isLoading_ && licenses_.empty(); }

    const std::exception_ptr& error() const { return error_; }
    /// The alert's "OK".
    void clearError();

    /// The licence the row menu acts on, for the rows it was opened on; none gives an empty menu.
    std::optional<License> menuLicense(const std::vector<Uuid>& rows) const;

    void requestRevokeLicense(const License& license);
    void requestRevokeActivation(const License& license, const LicenseActivation& activation);
    const std::optional<License>& revokeLicenseTarget() const { return revokeLicenseTarget_; }
    const std::optional<ActivationTarget>& revokeActivationTarget() const { return revokeActivationTarget_; }
    static RevokeConfirmation licenseConfirmation();
    static RevokeConfirmation activationConfirmation();
    /// "Revoke": one request with the identifiers captured when the dialog opened; the dialog
    /// closes at once.
    void confirmRevokeLicense();
    void confirmRevokeActivation();
    /// The dialog closed without "Revoke": nothing is sent.
    void dismissRevokeLicense();
    void dismissRevokeActivation();

private:
    /// A call to the controller; a load stops when its token is asked to.
    using Job = std::function<void(LicensesControllerProtocol&, std::stop_token)>;
    /// The calls to the controller, one after another; kept alive by the running call.
    struct Calls;
    void enqueue(Job job, bool isLoad);
    void starting(bool isLoad);
    void finished();
    /// Hands what the user changed to the controller; only while no call runs.
    void handOver();

    std::shared_ptr<LicensesControllerProtocol> controller_;
    std::function<License::Date()> now_;
    std::shared_ptr<Calls> calls_;

    std::vector<License> licenses_;
    std::string searchText_;
    std::optional<LicenseStatusFilter> statusFilter_;
    std::optional<Uuid> productFilter_;
    std::optional<Uuid> selectedLicenseID_;
    /// The selection handed to the controller before the running call, and whether the user has
    /// chosen another since: a revoke that clears the selection wins only over an untouched one.
    std::optional<Uuid> handedSelection_;
    bool selectionTouched_ = false;
    bool isLoading_ = false;
    std::exception_ptr error_;
    /// The controller's error as last read: a different one is a new failure.
    std::exception_ptr seenError_;

    std::optional<License> revokeLicenseTarget_;
    std::optional<ActivationTarget> revokeActivationTarget_;
};

} // namespace tarvo
