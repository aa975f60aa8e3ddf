#pragma once

// Issuing a licence so that a lost answer never leaves a licence whose key nobody saw, nor makes
// a retry issue a second one: the customer's licences of the product are read before the issue,
// and where the issue's answer is lost, again, and the licence that appeared is the one issued.

#include "Platform/Error.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoAPI/APIClient.hpp"
#include "TarvoAPI/LicenseRecords.hpp"

#include <set>
#include <string>

namespace tarvo {

/// An issue whose outcome could not be told: the text says so and how to check.
class LicenseIssueUnknownError : public Error {
public:
    using Error::Error;
};

class LicenseIssue {
public:
    /// Reads the licences of the product that the customer of `request` holds (every one of the
    /// product when the request names no customer). Throws the service's error.
    LicenseIssue(APIClient& client, Uuid appID, Uuid productID, IssueLicenseRequest request);

    /// Issues the licence. A failure that does not prove the issue was refused is settled by
    /// reading the customer's licences again: the one licence that appeared since is returned.
    /// Throws the issue's own error when it was refused or no licence appeared, and
    /// LicenseIssueUnknownError, whose text ends with `check` (how the user sees the customer's
    /// licences), when the licences cannot be read or several appeared.
    LicenseResponse send(const std::string& check);

private:
    std::vector<LicenseResponse> customersLicenses();

    APIClient& client_;
    Uuid appID_;
    Uuid productID_;
    IssueLicenseRequest request_;
    std::set<Uuid> before_;
};

} // namespace tarvo
