#include "TarvoCore/App/LicensesController.hpp"

#include "TarvoAPI/ModelConversions.hpp"

#include <cstdint>
#include <unordered_set>

namespace tarvo {

namespace {

/// Every licence of the app: the service answers a page at a time, so the pages are read until
/// one brings nothing new (past the end, or a service that ignores the page number). The first
/// request asks for no page, which is the first one. A licence that moved to a later page
/// while the pages were read is taken once.
std::vector<License> fetchAllLicenses(APIClient& client, const Uuid& appID) {
    std::vector<License> licenses;
    std::unordered_set<Uuid> seen;
    for (std::int64_t page = 1;; ++page) {
        LicenseListQuery query;
        if (page > 1)
            query.page = page;
        bool added = false;
        for (const LicenseResponse& response : client.fetchLicenses(appID, query)) {
            if (!seen.insert(response.id).second)
                continue;
            licenses.push_back(toLicense(response));
            added = true;
        }
        if (!added)
            return licenses;
    }
}

} // namespace

void LicensesController::load() {
    write(isLoading_, true, "isLoading");
    try {
        write(licenses_, fetchAllLicenses(*apiClient_, appID_), "licenses");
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
