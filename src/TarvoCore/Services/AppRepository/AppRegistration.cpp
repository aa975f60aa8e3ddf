/*
 * Tries to create the app and, if that throws, lets serviceOutcome::judge settle the failure with
 * a look-up by bundle identifier. A notFound answer means the app is absent; other look-up errors
 * go on to judge.
 */
#include "TarvoCore/Services/AppRepository/AppRegistration.hpp"

#include "TarvoAPI/APIError.hpp"

namespace tarvo {

AppRegistration registerServerApp(ServerAppRepository& repository, const ServerApp& record) {
    AppRegistration outcome;
    try {
        outcome.app = repository.create(record);
        return outcome;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    outcome.judgement = serviceOutcome::judge(outcome.failure, [&] {
        try {
            outcome.app = repository.fetch(record.bundleIdentifier);
        } catch (const APIError& refusal) {
            if (refusal.kind() != APIError::Kind::notFound)
                throw;
        }
        return outcome.app.has_value();
    });
    outcome.settled = outcome.judgement.settled;
    // Drops an app the look-up may have filled in when the outcome is not applied.
    if (outcome.settled != serviceOutcome::Settled::applied)
        outcome.app.reset();
    return outcome;
}

} // namespace tarvo
