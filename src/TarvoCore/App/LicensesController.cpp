#include "TarvoCore/App/LicensesController.hpp"

#include "TarvoAPI/ModelConversions.hpp"

namespace tarvo {

void LicensesController::load() {
    write(isLoading_, true, "isLoading");
    try {
        std::vector<License> licenses;
        for (const LicenseResponse& response : apiClient_->fetchLicenses(appID_))
            licenses.push_back(toLicense(response));
        write(licenses_, std::move(licenses), "licenses");
    } catch (const std::exception&) {
        setError(std::current_exception());
    }
    write(isLoading_, false, "isLoading");
}

void LicensesController::revokeLicense(const Uuid& productID, const Uuid& licenseID) {
    try {
        apiClient_->revokeLicense(appID_, productID, licenseID);
    } catch (const std::exception&) {
        setError(std::current_exception());
        return;
    }
    if (selectedLicenseID_ == licenseID)
        setSelectedLicenseID(std::nullopt);
    load();
}

void LicensesController::revokeActivation(const Uuid& productID, const Uuid& licenseID,
                                          const Uuid& activationID) {
    try {
        apiClient_->revokeActivation(appID_, productID, licenseID, activationID);
    } catch (const std::exception&) {
        setError(std::current_exception());
        return;
    }
    load();
}

} // namespace tarvo
