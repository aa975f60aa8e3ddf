#pragma once

#include "Models/License.hpp"
#include "Models/LicenseStatusFilter.hpp"
#include "TarvoCore/App/ObservableObject.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvo {

/// The licences of one service-hosted app with the search and filters over them. Observed
/// properties: "licenses", "searchText", "statusFilter", "productFilter", "selectedLicenseID",
/// "isLoading", "error". The operations never throw: their failures land in error().
class LicensesControllerProtocol : public ObservableObject {
public:
    virtual const std::vector<License>& licenses() const = 0;
    virtual const std::string& searchText() const = 0;
    virtual void setSearchText(std::string text) = 0;
    virtual const std::optional<LicenseStatusFilter>& statusFilter() const = 0;
    virtual void setStatusFilter(std::optional<LicenseStatusFilter> filter) = 0;
    virtual const std::optional<Uuid>& productFilter() const = 0;
    virtual void setProductFilter(std::optional<Uuid> product) = 0;
    virtual const std::optional<Uuid>& selectedLicenseID() const = 0;
    virtual void setSelectedLicenseID(std::optional<Uuid> id) = 0;
    virtual bool isLoading() const = 0;
    virtual const std::exception_ptr& error() const = 0;
    virtual void setError(std::exception_ptr error) = 0;

    /// Reads the whole list. Once `cancel` is asked to stop, no further page is requested and
    /// what was read is dropped: the list and the error stay as they were.
    virtual void load(std::stop_token cancel) = 0;
    void load() { load(std::stop_token()); }
    virtual void revokeActivation(const Uuid& productID, const Uuid& licenseID, const Uuid& activationID) = 0;
    virtual void revokeLicense(const Uuid& productID, const Uuid& licenseID) = 0;

    /// The licences that pass the search and both filters at `now`, in their order.
    std::vector<License> filteredLicenses(License::Date now) const;
    std::vector<License> filteredLicenses() const {
        return filteredLicenses(std::chrono::system_clock::now());
    }
};

/// The licences of `licenses` that pass the search (case-insensitive, on the customer e-mail) and
/// both filters at `now`, in their order.
std::vector<License> filterLicenses(const std::vector<License>& licenses, const std::string& searchText,
                                    const std::optional<LicenseStatusFilter>& statusFilter,
                                    const std::optional<Uuid>& productFilter, License::Date now);

/// Whether a licence with that display status passes the status filter.
bool matchesStatusFilter(LicenseStatusFilter filter, const License::DisplayStatus& status);

} // namespace tarvo
