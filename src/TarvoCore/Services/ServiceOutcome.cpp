/*
 * Sorts the exception of a failed service request by what it proves and words the outcome for the
 * user. The classifiers rethrow the stored exception and let its type pick the catch clause.
 * settle runs a change and passes a failure to judge, which tries provesNotApplied first, then the
 * caller's read, then answered. The text functions turn that judgement into a message. No state is
 * kept between calls.
 */
#include "TarvoCore/Services/ServiceOutcome.hpp"

#include "Platform/HttpError.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "TarvoAPI/APIError.hpp"
#include "TarvoAPI/UnsafeRequestError.hpp"

#include <filesystem>

namespace tarvo::serviceOutcome {

// `error` must hold an exception, since rethrowing a null pointer is undefined. A false result
// means "not proven", not "applied".
bool provesNotApplied(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const APIError& failure) {
        switch (failure.kind()) {
        case APIError::Kind::badRequest:
        case APIError::Kind::unauthorized:
        case APIError::Kind::forbidden:
        case APIError::Kind::notFound:
        case APIError::Kind::clientError:
            return true;
        // The service may have acted before it failed or sent an unreadable answer, so these kinds
        // leave the question to a read.
        case APIError::Kind::serverError:
        case APIError::Kind::decodingError:
        case APIError::Kind::noResponse:
            return false;
        }
        // Reached by a kind that no case names; it counts as unproven.
        return false;
    } catch (const HttpError& failure) {
        // Only these fail before the request's first byte leaves: the body or the request
        // could not be made, or the secure connection never came up.
        return failure.kind() == HttpError::Kind::unreadableBody ||
               failure.kind() == HttpError::Kind::invalidRequest || failure.kind() == HttpError::Kind::tls;
    } catch (const interruptCleanup::Interrupted&) {
        return true;
    } catch (const UnsafeRequestError&) {
        return true;
    } catch (const std::filesystem::filesystem_error&) {
        return true;
    } catch (...) {
        // An unrecognised failure proves nothing, so judge goes on to the read rather than report
        // a refusal.
        return false;
    }
}

bool answered(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const APIError& failure) {
        // Client errors give true here as well, though judge has settled those before it asks.
        return failure.kind() != APIError::Kind::noResponse;
    } catch (...) {
        return false;
    }
}

Judgement judge(const std::exception_ptr& failure, const std::function<bool()>& inPlace) {
    // The default Judgement is notApplied with an empty readFailure.
    if (provesNotApplied(failure))
        return {};
    try {
        if (inPlace())
            return {.settled = Settled::applied, .readFailure = {}};
    } catch (const std::exception& readFailure) {
        return {.settled = Settled::unknown, .readFailure = readFailure.what()};
    }
    // The read found the change absent. After a serverError that gives notApplied; after
    // noResponse it gives unknown, because the request may still land.
    return {.settled = answered(failure) ? Settled::notApplied : Settled::unknown, .readFailure = {}};
}

std::string unknownSummary(const std::string& change, const std::exception_ptr& failure,
                           const Judgement& judgement, const std::string& subject) {
    // An empty readFailure selects the wording for a read that worked; `subject` is not used in
    // it.
    if (judgement.readFailure.empty())
        return change + " got no answer (" + describe(failure) +
               ") and is not on the service yet, but the request may still reach it: it may or may not have "
               "been made.";
    return change + " got no answer (" + describe(failure) + "), and " + subject +
           " could not be read afterwards (" + judgement.readFailure + "): it may or may not have been made.";
}

std::string unknownText(const std::string& change, const std::exception_ptr& failure,
                        const Judgement& judgement, const std::string& check, const std::string& subject) {
    return unknownSummary(change, failure, judgement, subject) + " " + check;
}

void settle(const std::function<void()>& change, const std::function<bool()>& inPlace,
            const std::string& what, const std::string& check) {
    try {
        change();
    } catch (...) {
        // Captured here because judge and the text functions need the failure as a value they can
        // rethrow for themselves.
        const std::exception_ptr failure = std::current_exception();
        const Judgement judgement = judge(failure, inPlace);
        switch (judgement.settled) {
        case Settled::applied:
            return;
        case Settled::notApplied:
            // The handlers inside judge have ended by now, so the bare throw passes on the
            // change's own exception with its type intact.
            throw;
        case Settled::unknown:
            throw ChangeUnknownError(unknownText(what, failure, judgement, check));
        }
    }
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "an unknown failure";
    }
}

std::string releasesListCommand(const std::string& bundleIdentifier) {
    return "`tarvo releases list -b " + bundleIdentifier + "`";
}

std::string releasesDeleteCommand(const Uuid& releaseID, const std::string& bundleIdentifier) {
    return "`tarvo releases delete " + releaseID.toString() + " -b " + bundleIdentifier + " --yes`";
}

// Keeps `<id>` as a placeholder for the user to fill in from the list, as only the build number is
// given here.
std::string releaseMayBeLeftText(std::int64_t bundleVersion, const std::string& bundleIdentifier) {
    return "A release of build " + std::to_string(bundleVersion) +
           " may be left on the service without its package. Check with " +
           releasesListCommand(bundleIdentifier) + " and remove it with `tarvo releases delete <id> -b " +
           bundleIdentifier + " --yes`.";
}

} // namespace tarvo::serviceOutcome
