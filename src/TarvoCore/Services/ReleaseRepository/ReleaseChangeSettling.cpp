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
    if (provesNotApplied(failure))
        return {};
    std::vector<Release> releases;
    try {
        releases = repository.list();
    } catch (const std::exception& readFailure) {
        return {.settled = Settled::unknown, .now = std::nullopt, .readFailure = readFailure.what()};
    }
    auto found = std::find_if(releases.begin(), releases.end(),
                              [&](const Release& release) { return release.id == releaseID; });
    SettledChange settled;
    if (found != releases.end())
        settled.now = *found;
    settled.settled = inPlace(settled.now ? &*settled.now : nullptr) ? Settled::applied : Settled::notApplied;
    return settled;
}

std::string releaseChangeUnknownText(const std::string& change, const std::exception_ptr& failure,
                                     const std::string& readFailure, const std::string& check) {
    return change + " got no answer (" + describe(failure) +
           "), and the app's releases could not be read afterwards (" + readFailure +
           "): it may or may not have been made. " + check;
}

} // namespace tarvo::serviceOutcome
