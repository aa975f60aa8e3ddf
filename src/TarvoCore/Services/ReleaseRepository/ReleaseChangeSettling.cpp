/*
 * Turns the exception of a failed change into applied, not applied or unknown by handing it to
 * judge together with a read-back check. settleReleaseChange does this for a release and also
 * returns the release it found, while settleChange takes a bare yes-or-no check. The two text
 * functions wrap their arguments as an unknown judgement and leave the wording to unknownText and
 * unknownSummary.
 */
#include "TarvoCore/Services/ReleaseRepository/ReleaseChangeSettling.hpp"

#include "TarvoCore/Services/ReleaseRepository/ServerReleaseRepository.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"

#include <algorithm>
#include <vector>

namespace tarvo::serviceOutcome {

SettledChange settleReleaseChange(ReleaseRepository& repository, const Uuid& releaseID,
                                  const std::exception_ptr& failure,
                                  const std::function<bool(const Release*)>& inPlace) {
    // The concrete type picks the path: a repository that is not a ServerReleaseRepository gets no
    // read-back, and its failure is sorted by exception type alone.
    if (!dynamic_cast<ServerReleaseRepository*>(&repository)) {
        try {
            std::rethrow_exception(failure);
        } catch (const AppcastOutcomeUnknown& unknown) {
            return {
                .settled = Settled::unknown, .now = std::nullopt, .readFailure = "", .told = unknown.what()};
        } catch (...) {
        }
        // Other exceptions, swallowed above, end here with the defaults: notApplied and nothing
        // read.
        return {};
    }
    SettledChange settled;
    // The check stores what it finds in settled.now by reference, so the release outlives the call
    // to judge.
    const Judgement judgement = judge(failure, [&] {
        settled.now = repository.find(releaseID);
        return inPlace(settled.now ? &*settled.now : nullptr);
    });
    settled.settled = judgement.settled;
    settled.readFailure = judgement.readFailure;
    return settled;
}

std::string releaseChangeUnknownText(const std::string& change, const std::exception_ptr& failure,
                                     const std::string& readFailure, const std::string& check) {
    return unknownText(change, failure, {.settled = Settled::unknown, .readFailure = readFailure}, check,
                       "the app's releases");
}

SettledChange settleChange(const std::exception_ptr& failure, const std::function<bool()>& inPlace) {
    const Judgement judgement = judge(failure, inPlace);
    return {.settled = judgement.settled, .now = std::nullopt, .readFailure = judgement.readFailure};
}

std::string changeUnknownSummary(const std::string& change, const std::exception_ptr& failure,
                                 const std::string& read, const std::string& readFailure) {
    return unknownSummary(change, failure, {.settled = Settled::unknown, .readFailure = readFailure}, read);
}

} // namespace tarvo::serviceOutcome
