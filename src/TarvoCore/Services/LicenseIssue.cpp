#include "TarvoCore/Services/LicenseIssue.hpp"

#include "TarvoCore/Services/ServiceOutcome.hpp"

namespace tarvo {

LicenseIssue::LicenseIssue(APIClient& client, Uuid appID, Uuid productID, IssueLicenseRequest request)
    : client_(client), appID_(appID), productID_(productID), request_(std::move(request)) {
    for (const LicenseResponse& known : customersLicenses())
        before_.insert(known.id);
}

std::vector<LicenseResponse> LicenseIssue::customersLicenses() {
    // Page by page until a page brings nothing new.
    const std::optional<std::string>& email = request_.customerEmail;
    std::vector<LicenseResponse> found;
    std::set<Uuid> seen;
    constexpr std::int64_t pageLimit = 100;
    for (std::int64_t page = 1; page <= pageLimit; ++page) {
        bool fresh = false;
        for (LicenseResponse& license :
             client_.fetchLicenses(appID_, {.email = email, .productID = productID_, .page = page})) {
            if (!seen.insert(license.id).second)
                continue;
            fresh = true;
            // The service's filter matches a part of the address.
            if (!email || license.customerEmail == email)
                found.push_back(std::move(license));
        }
        if (!fresh)
            break;
    }
    return found;
}

LicenseResponse LicenseIssue::send(const std::string& check) {
    try {
        return client_.issueLicense(request_, appID_, productID_);
    } catch (const std::exception& failure) {
        const std::exception_ptr lost = std::current_exception();
        if (serviceOutcome::provesNotApplied(lost))
            throw;
        std::vector<LicenseResponse> issued;
        try {
            for (LicenseResponse& now : customersLicenses())
                if (!before_.contains(now.id))
                    issued.push_back(std::move(now));
        } catch (const std::exception& readFailure) {
            throw LicenseIssueUnknownError(
                "The license's issue got no answer (" + std::string(failure.what()) +
                "), and the licenses could not be read afterwards (" + readFailure.what() +
                "): it may have been issued. " + check + " before issuing another.");
        }
        if (issued.empty())
            throw;
        if (issued.size() > 1)
            throw LicenseIssueUnknownError(
                "The license's issue got no answer (" + std::string(failure.what()) + "), and " +
                std::to_string(issued.size()) +
                " licenses were issued meanwhile for this product and customer. " + check + ".");
        return std::move(issued.front());
    }
}

} // namespace tarvo
