#pragma once

// Issuing a licence so that a lost answer never leaves a licence whose key nobody saw, nor makes
// a retry issue a second one: the customer's licences of the product are read before the issue,
// and where the issue's answer is lost, again, and the licence that appeared is the one issued.
// An issue whose outcome stays unknown (the request may still land) is noted in the settings
// store with the licences known before it, so that the next issue of the same licence finds the
// one it made instead of issuing another.

#include "Platform/Error.hpp"
#include "Platform/Json.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoAPI/APIClient.hpp"
#include "TarvoAPI/LicenseRecords.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvo {

class StorageControllerProtocol;

/// An issue whose outcome could not be told: the text says so and how to check.
class LicenseIssueUnknownError : public serviceOutcome::ChangeUnknownError {
public:
    using ChangeUnknownError::ChangeUnknownError;
};

/// An issue of a licence whose outcome stayed unknown, and the licences of its product and
/// customer that were there before it.
struct PendingLicenseIssue {
    Uuid appID;
    Uuid productID;
    std::optional<std::string> customerEmail;
    std::vector<Uuid> knownBefore;

    bool operator==(const PendingLicenseIssue&) const = default;
};

void to_json(Json& out, const PendingLicenseIssue& pending);
void from_json(const Json& in, PendingLicenseIssue& pending);

class LicenseIssue {
public:
    /// The settings key of the issues whose outcome stayed unknown.
    static constexpr const char* pendingKey = "pendingLicenseIssues";

    /// Reads the licences of the product that the customer of `request` holds (those without a
    /// customer when the request names none). Throws the service's error. `journal`, when given,
    /// keeps the issues whose outcome stayed unknown between runs.
    LicenseIssue(APIClient& client, Uuid appID, Uuid productID, IssueLicenseRequest request,
                 std::shared_ptr<StorageControllerProtocol> journal = nullptr);

    /// Issues the licence. When an earlier issue of the same licence stayed unknown and one
    /// licence has appeared since, that one is returned and nothing is sent (madeEarlier() tells).
    /// A failure that does not prove the issue was refused is settled by reading the customer's
    /// licences again (serviceOutcome::judge): the one licence that appeared since is returned.
    /// Throws the issue's own error when it was refused, or when the service answered it and no
    /// licence appeared; LicenseIssueUnknownError, whose text ends with `check` (how the user sees
    /// the customer's licences), when the licences cannot be read, several appeared, or none did
    /// yet while the request may still land.
    LicenseResponse send(const std::string& check);

    /// Whether send() returned the licence of an earlier issue whose answer was lost.
    bool madeEarlier() const { return madeEarlier_; }

private:
    std::vector<LicenseResponse> customersLicenses();
    bool isThisIssue(const PendingLicenseIssue& pending) const;
    /// Replaces the note of this issue by `pending` (nothing: removes it). A note that cannot be
    /// written is not this issue's failure: the licence issued or not stays as told.
    void note(const std::optional<PendingLicenseIssue>& pending) noexcept;

    APIClient& client_;
    Uuid appID_;
    Uuid productID_;
    IssueLicenseRequest request_;
    std::shared_ptr<StorageControllerProtocol> journal_;
    std::set<Uuid> before_;
    /// The licences that appeared since an earlier unknown issue of the same licence.
    std::optional<std::vector<LicenseResponse>> sinceEarlier_;
    bool madeEarlier_ = false;
};

} // namespace tarvo
