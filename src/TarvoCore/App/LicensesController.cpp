#include "TarvoCore/App/LicensesController.hpp"

#include "Platform/Error.hpp"
#include "TarvoAPI/APIError.hpp"
#include "TarvoAPI/ModelConversions.hpp"
#include "TarvoCore/Services/LicensingChanges.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace tarvo {

namespace {

const std::string licensesCheck = "Refresh the licenses to see what the service holds before revoking again.";

/// The most licences one page of the service's list holds; a service may send fewer at a time,
/// which its first page tells.
constexpr std::size_t licensePageSize = 20;
/// The most pages one load reads (some ten thousand licences), so that a service that never
/// says where the list ends cannot keep a load going for ever.
constexpr std::int64_t maxLicensePages = 500;

struct LoadedLicenses {
    std::vector<License> licenses;
    /// Why the list stops short, when it does.
    std::exception_ptr incomplete;
    /// The licences of the pages read that could not be read themselves.
    std::vector<json::UnreadableEntry> unreadable;
};

/// Every licence of the app, a page at a time. The service's page size is what its first page
/// holds; the list ends at a page shorter than that, an empty one, or one that brings nothing new
/// (a service that ignores the page number). The first request asks for no page, which is the
/// first one. A licence that moved to a later page while the pages were read is taken once. A
/// failure of the first page is the load's; a later one keeps the pages already read and says
/// the list is incomplete, except that a page refused as not found after one that held fewer
/// than a full page of the service is the end of the list. A cancel is seen between pages: a
/// request already sent is waited for, but no further one goes out.
LoadedLicenses fetchAllLicenses(APIClient& client, const Uuid& appID, const std::stop_token& cancel) {
    LoadedLicenses loaded;
    std::unordered_set<Uuid> seen;
    // An unreadable licence has no id to go by: it is known again by its text.
    std::unordered_set<std::string> seenUnreadable;
    std::size_t fullPage = 0;
    std::size_t previous = 0;
    for (std::int64_t page = 1; page <= maxLicensePages; ++page) {
        if (cancel.stop_requested())
            return loaded;
        LicenseListQuery query;
        if (page > 1)
            query.page = page;
        json::PartialList<LicenseResponse> answer;
        try {
            answer = client.fetchLicenses(appID, query);
        } catch (const std::exception& failure) {
            if (page == 1)
                throw;
            const auto* refused = dynamic_cast<const APIError*>(&failure);
            if (refused && refused->kind() == APIError::Kind::notFound && previous < licensePageSize)
                return loaded;
            loaded.incomplete = std::make_exception_ptr(Error(fmt::format(
                "Only the first {} licenses could be loaded: {}", loaded.licenses.size(), failure.what())));
            return loaded;
        }
        bool added = false;
        for (const LicenseResponse& response : answer.readable) {
            if (!seen.insert(response.id).second)
                continue;
            loaded.licenses.push_back(toLicense(response));
            added = true;
        }
        for (json::UnreadableEntry& entry : answer.unreadable) {
            if (seenUnreadable.insert(json::dump(entry.entry)).second) {
                loaded.unreadable.push_back(std::move(entry));
                added = true;
            }
        }
        const std::size_t listed = answer.readable.size() + answer.unreadable.size();
        if (page == 1)
            fullPage = listed;
        previous = listed;
        if (!added || listed < fullPage)
            return loaded;
    }
    loaded.incomplete = std::make_exception_ptr(
        Error(fmt::format("Only the first {} licenses are shown: the service still sent more after {} pages.",
                          loaded.licenses.size(), maxLicensePages)));
    return loaded;
}

} // namespace

void LicensesController::load(std::stop_token cancel) {
    write(isLoading_, true, "isLoading");
    try {
        LoadedLicenses loaded = fetchAllLicenses(*apiClient_, appID_, cancel);
        // A cancelled load gives way to the call that cancelled it, which reads the list anew:
        // neither its list nor its failure is kept.
        if (!cancel.stop_requested()) {
            write(licenses_, std::move(loaded.licenses), "licenses");
            if (loaded.incomplete)
                setError(loaded.incomplete);
            else if (std::exception_ptr unreadable =
                         unreadableEntriesNotice(loaded.unreadable, entryNoun::license))
                setError(unreadable);
        }
    } catch (const std::exception&) {
        if (!cancel.stop_requested())
            setError(std::current_exception());
    }
    write(isLoading_, false, "isLoading");
}

void LicensesController::revokeLicense(const Uuid& productID, const Uuid& licenseID) {
    try {
        licensingChanges::revokeLicense(*apiClient_, appID_, productID, licenseID, licensesCheck);
    } catch (const serviceOutcome::ChangeUnknownError&) {
        // The list as the service holds it now is what settles it.
        const std::exception_ptr unknown = std::current_exception();
        load();
        setError(unknown);
        return;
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
        licensingChanges::revokeActivation(*apiClient_, appID_, productID, licenseID, activationID,
                                           licensesCheck);
    } catch (const serviceOutcome::ChangeUnknownError&) {
        // The list as the service holds it now is what settles it.
        const std::exception_ptr unknown = std::current_exception();
        load();
        setError(unknown);
        return;
    } catch (const std::exception&) {
        setError(std::current_exception());
        return;
    }
    load();
}

} // namespace tarvo
