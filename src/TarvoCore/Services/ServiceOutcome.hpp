#pragma once

// What a failed request to the service proves about its effect, and the texts that tell a user
// how to settle a change whose outcome is unknown. A change that others can see is applied, not
// applied, or unknown: only an answer that refuses it, or a failure before anything was sent,
// proves "not applied"; a lost or cut answer, a time-out or a server error leave it unknown
// until a read shows what the service holds.

#include "Platform/Uuid.hpp"

#include <cstdint>
#include <exception>
#include <string>

namespace tarvo::serviceOutcome {

/// Whether `error`, the failure of a request that changes something, proves that the service did
/// not make the change: a client-error answer (the service judged the request and refused it),
/// a request that could not be sent, or a run stopped before it sent the request.
bool provesNotApplied(const std::exception_ptr& error);

/// Whether `error` is the service's answer (a status it sent, or a body that could not be read):
/// the request had run its course once it came, so a read made afterwards shows all it did. A
/// lost or cut answer, a time-out or no connection leave a request that may still land.
bool answered(const std::exception_ptr& error);

/// The failure's text.
std::string describe(const std::exception_ptr& error);

/// "`tarvo releases list -b <bundle identifier>`".
std::string releasesListCommand(const std::string& bundleIdentifier);
/// "`tarvo releases delete <id> -b <bundle identifier> --yes`".
std::string releasesDeleteCommand(const Uuid& releaseID, const std::string& bundleIdentifier);

/// Says that a record of build `bundleVersion` may exist on the service without its package, and
/// how to find and remove it.
std::string releaseMayBeLeftText(std::int64_t bundleVersion, const std::string& bundleIdentifier);

} // namespace tarvo::serviceOutcome
