/*
 * Issues one licence for an app, product and customer, and works out what happened when the
 * request fails without a clear answer. The constructor lists the customer's licences before
 * anything is sent and compares them with a note an earlier run may have left in the journal.
 * send() settles that earlier issue first, then makes the request; after a failure, licences
 * missing from the first list count as newly made. The note carries an unknown outcome over to a
 * later run.
 */
#include "TarvoCore/Services/LicenseIssue.hpp"

#include "Platform/JsonCoding.hpp"
#include "Platform/Log.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <algorithm>

namespace tarvo {

void to_json(Json& out, const PendingLicenseIssue& pending) {
    out = Json::object();
    out["appID"] = json::encode(pending.appID);
    out["productID"] = json::encode(pending.productID);
    if (pending.customerEmail)
        out["customerEmail"] = *pending.customerEmail;
    out["knownBefore"] = json::encode(pending.knownBefore);
}

void from_json(const Json& in, PendingLicenseIssue& pending) {
    const json::ObjectReader reader(in);
    pending.appID = reader.required<Uuid>("appID");
    pending.productID = reader.required<Uuid>("productID");
    pending.customerEmail = reader.optional<std::string>("customerEmail");
    pending.knownBefore = reader.required<std::vector<Uuid>>("knownBefore");
}

LicenseIssue::LicenseIssue(APIClient& client, Uuid appID, Uuid productID, IssueLicenseRequest request,
                           std::shared_ptr<StorageControllerProtocol> journal)
    : client_(client), appID_(appID), productID_(productID), request_(std::move(request)),
      journal_(std::move(journal)) {
    // Has to happen before send(): this list is the baseline that tells a new licence from the old
    // ones. It asks the service, so constructing can throw.
    const std::vector<LicenseResponse> known = customersLicenses();
    for (const LicenseResponse& license : known)
        before_.insert(license.id);
    if (!journal_)
        return;
    for (const PendingLicenseIssue& pending : journal_->getList<PendingLicenseIssue>(pendingKey).readable()) {
        if (!isThisIssue(pending))
            continue;
        // With knownBefore {A} and {A, C} listed now, this becomes {C}, and send() returns C
        // without a new request. An empty result is kept as well, and send() then issues as usual.
        std::vector<LicenseResponse> since;
        std::copy_if(known.begin(), known.end(), std::back_inserter(since),
                     [&](const LicenseResponse& license) {
                         return std::find(pending.knownBefore.begin(), pending.knownBefore.end(),
                                          license.id) == pending.knownBefore.end();
                     });
        sinceEarlier_ = std::move(since);
    }
}

// Two absent addresses compare equal, so an issue without a customer matches only a note without
// one.
bool LicenseIssue::isThisIssue(const PendingLicenseIssue& pending) const {
    return pending.appID == appID_ && pending.productID == productID_ &&
           pending.customerEmail == request_.customerEmail;
}

std::vector<LicenseResponse> LicenseIssue::customersLicenses() {
    // Page by page until a page brings nothing new.
    const std::optional<std::string>& email = request_.customerEmail;
    std::vector<LicenseResponse> found;
    std::set<Uuid> seen;
    // Unreadable entries give no id to compare, so their dumped text tells a repeated page from a
    // new one.
    std::set<std::string> seenUnreadable;
    constexpr std::int64_t pageLimit = 100;
    for (std::int64_t page = 1; page <= pageLimit; ++page) {
        bool fresh = false;
        json::PartialList<LicenseResponse> listed =
            client_.fetchLicenses(appID_, {.email = email, .productID = productID_, .page = page});
        // A licence that could not be read may be the customer's: it is never taken for absent.
        refuseUnreadableMatch(listed.unreadable, "customerEmail", email,
                              "a license of " + email.value_or("no customer"), entryNoun::license);
        // The insertion stands before fresh because || would otherwise skip it once fresh is true,
        // leaving later entries unrecorded.
        for (const json::UnreadableEntry& other : listed.unreadable)
            fresh = seenUnreadable.insert(json::dump(other.entry)).second || fresh;
        for (LicenseResponse& license : listed.readable) {
            // Ids are recorded before the address is compared, so a page holding only other
            // customers' licences still counts as new and the paging goes on.
            if (!seen.insert(license.id).second)
                continue;
            fresh = true;
            // The service's filter matches a part of the address; an issue for nobody in
            // particular makes a licence without one (a checkout's carries its buyer's).
            if (license.customerEmail == email)
                found.push_back(std::move(license));
        }
        if (!fresh)
            break;
    }
    return found;
}

// Replaces this issue's note, or just removes it when given nullopt; erasing first keeps it to one
// note per issue. A failure is logged rather than thrown, because send() calls this while it holds
// a licence or an error that must still reach its caller.
void LicenseIssue::note(const std::optional<PendingLicenseIssue>& pending) noexcept {
    if (!journal_)
        return;
    try {
        journal_->changeList<PendingLicenseIssue>(
            pendingKey, "list of license issues without an answer",
            [&](StoredList<PendingLicenseIssue>& list) {
                list.eraseIf([&](const PendingLicenseIssue& entry) { return isThisIssue(entry); });
                if (pending)
                    list.append(*pending);
            });
    } catch (const std::exception& error) {
        Log("licensing").info("The license issue's note could not be written: {}", error.what());
    }
}

LicenseResponse LicenseIssue::send(const std::string& check) {
    if (sinceEarlier_) {
        if (sinceEarlier_->size() == 1) {
            // The earlier issue landed after its run gave up: its licence is this one.
            note(std::nullopt);
            madeEarlier_ = true;
            return sinceEarlier_->front();
        }
        // Which of several licences belongs to the earlier issue cannot be told, so nothing is
        // sent and the note stays for the next run.
        if (sinceEarlier_->size() > 1)
            throw LicenseIssueUnknownError("An earlier issue of this license got no answer, and " +
                                           std::to_string(sinceEarlier_->size()) +
                                           " licenses were issued since for this product and customer. " +
                                           check + ".");
    }
    try {
        LicenseResponse issued = client_.issueLicense(request_, appID_, productID_);
        // An earlier note left in place would make the next run take this licence for the earlier
        // issue's and return it instead of issuing another.
        note(std::nullopt);
        return issued;
    } catch (const std::exception& failure) {
        const std::exception_ptr lost = std::current_exception();
        std::vector<LicenseResponse> issued;
        // The check lists the licences again and fills issued for use after the switch: with {A,
        // B} before and {A, B, C} now, it becomes {C}.
        const serviceOutcome::Judgement judgement = serviceOutcome::judge(lost, [&] {
            for (LicenseResponse& now : customersLicenses())
                if (!before_.contains(now.id))
                    issued.push_back(std::move(now));
            return !issued.empty();
        });
        switch (judgement.settled) {
        case serviceOutcome::Settled::notApplied:
            note(std::nullopt);
            throw;
        case serviceOutcome::Settled::unknown:
            // The ids noted are those from before the request, so a licence that turns up late
            // still counts as new when a later run compares.
            note(PendingLicenseIssue{.appID = appID_,
                                     .productID = productID_,
                                     .customerEmail = request_.customerEmail,
                                     .knownBefore = {before_.begin(), before_.end()}});
            throw LicenseIssueUnknownError(serviceOutcome::unknownText(
                "The license's issue", lost, judgement,
                check + " before issuing another; issuing it again here shows the license if it was made.",
                "the licenses"));
        case serviceOutcome::Settled::applied:
            break;
        }
        note(std::nullopt);
        if (issued.size() > 1)
            throw LicenseIssueUnknownError(
                "The license's issue got no answer (" + std::string(failure.what()) + "), and " +
                std::to_string(issued.size()) +
                " licenses were issued meanwhile for this product and customer. " + check + ".");
        return std::move(issued.front());
    }
}

} // namespace tarvo
