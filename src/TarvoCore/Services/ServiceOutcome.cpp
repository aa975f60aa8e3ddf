#include "TarvoCore/Services/ServiceOutcome.hpp"

#include "Platform/HttpError.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "TarvoAPI/APIError.hpp"
#include "TarvoAPI/UnsafeRequestError.hpp"

#include <filesystem>

namespace tarvo::serviceOutcome {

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
        case APIError::Kind::serverError:
        case APIError::Kind::decodingError:
        case APIError::Kind::noResponse:
            return false;
        }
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
        return false;
    }
}

bool answered(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const APIError& failure) {
        return failure.kind() != APIError::Kind::noResponse;
    } catch (...) {
        return false;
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

std::string releaseMayBeLeftText(std::int64_t bundleVersion, const std::string& bundleIdentifier) {
    return "A release of build " + std::to_string(bundleVersion) +
           " may be left on the service without its package. Check with " +
           releasesListCommand(bundleIdentifier) + " and remove it with `tarvo releases delete <id> -b " +
           bundleIdentifier + " --yes`.";
}

} // namespace tarvo::serviceOutcome
