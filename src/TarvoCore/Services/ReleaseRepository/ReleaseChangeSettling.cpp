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
    if (!dynamic_cast<ServerReleaseRepository*>(&repository)) {
        try {
            std::rethrow_exception(failure);
        } catch (const AppcastOutcomeUnknown& unknown) {
            return {
                .settled = Settled::unknown, .now = std::nullopt, .readFailure = "", .told = unknown.what()};
        } catch (...) {
        }
        return {};
    }
    SettledChange settled;
    const Judgement judgement = judge(failure, [&] {
        std::vector<Release> releases = repository.list();
        auto found = std::find_if(releases.begin(), releases.end(),
                                  [&](const Release& release) { return release.id == releaseID; });
        if (found != releases.end())
            settled.now = std::move(*found);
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
    if (provesNotApplied(failure))
        return {};
    try {
        if (inPlace())
            return {.settled = Settled::applied, .now = std::nullopt, .readFailure = {}};
    } catch (const std::exception& readFailure) {
        return {.settled = Settled::unknown, .now = std::nullopt, .readFailure = readFailure.what()};
    }
    return {.settled = answered(failure) ? Settled::notApplied : Settled::unknown,
            .now = std::nullopt,
            .readFailure = {}};
}

std::string changeUnknownSummary(const std::string& change, const std::exception_ptr& failure,
                                 const std::string& read, const std::string& readFailure) {
    std::string summary = change + " got no clear answer (" + describe(failure) + ")";
    if (!readFailure.empty())
        summary += ", and " + read + " failed afterwards (" + readFailure + ")";
    return summary + ": it may or may not have been made.";
}

} // namespace tarvo::serviceOutcome
