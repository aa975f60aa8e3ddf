/*
 * Holds the licence list of one app in memory, with the search, filters, selection, loading flag
 * and last error that go with it. Setters pass through the base class's write helpers, which store
 * the value first and then announce it by property name. Getters return references to the live
 * fields, so a caller that needs an old value past a change must copy it.
 */
#pragma once

#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/App/LicensesControllerProtocol.hpp"

#include <memory>

namespace tarvo {

class LicensesController : public LicensesControllerProtocol {
public:
    LicensesController(std::shared_ptr<APIClient> apiClient, Uuid appID)
        : apiClient_(std::move(apiClient)), appID_(appID) {}

    const Uuid& appID() const { return appID_; }

    const std::vector<License>& licenses() const override { return licenses_; }
    const std::string& searchText() const override { return searchText_; }
    void setSearchText(std::string text) override { write(searchText_, std::move(text), "searchText"); }
    const std::optional<LicenseStatusFilter>& statusFilter() const override { return statusFilter_; }
    void setStatusFilter(std::optional<LicenseStatusFilter> filter) override {
        // Setting the filter that is already in place notifies nobody; clearing a set filter
        // counts as a change.
        write(statusFilter_, filter, "statusFilter");
    }
    const std::optional<Uuid>& productFilter() const override { return productFilter_; }
    void setProductFilter(std::optional<Uuid> product) override {
        write(productFilter_, product, "productFilter");
    }
    const std::optional<Uuid>& selectedLicenseID() const override { return selectedLicenseID_; }
    void setSelectedLicenseID(std::optional<Uuid> id) override {
        write(selectedLicenseID_, id, "selectedLicenseID");
    }
    bool isLoading() const override { return isLoading_; }
    const std::exception_ptr& error() const override { return error_; }
    void setError(std::exception_ptr error) override { writeAlways(error_, std::move(error), "error"); }

    using LicensesControllerProtocol::load;
    // The using-declaration above keeps the base's load() without arguments visible, which this
    // override would otherwise hide.
    void load(std::stop_token cancel) override;
    void revokeActivation(const Uuid& productID, const Uuid& licenseID, const Uuid& activationID) override;
    void revokeLicense(const Uuid& productID, const Uuid& licenseID) override;

private:
    std::shared_ptr<APIClient> apiClient_;
    Uuid appID_;
    std::vector<License> licenses_;
    std::string searchText_;
    std::optional<LicenseStatusFilter> statusFilter_;
    std::optional<Uuid> productFilter_;
    std::optional<Uuid> selectedLicenseID_;
    // True from the start, so an observer does not take the empty list before the first load for a
    // finished one.
    bool isLoading_ = true;
    std::exception_ptr error_;
};

} // namespace tarvo
