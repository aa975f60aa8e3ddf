#pragma once

// What a failed request to the service proves about its effect, and the texts that tell a user
// how to settle a change whose outcome is unknown. A change that others can see is applied, not
// applied, or unknown: only an answer that refuses it, or a failure before anything was sent,
// proves "not applied"; a lost or cut answer, a time-out or a server error leave it unknown
// until a read shows what the service holds. A read can show the change made; it shows it not
// made only once the request can no longer land: after the service answered it (with an error),
// never after a time-out or a cut, since a request held on the way can still arrive.

#include "Platform/Error.hpp"
#include "Platform/Uuid.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace tarvo::serviceOutcome {

/// Whether `error`, the failure of a request that changes something, proves that the service did
/// not make the change: a client-error answer (the service judged the request and refused it),
/// a request that could not be sent, or a run stopped before it sent the request.
bool provesNotApplied(const std::exception_ptr& error);

/// Whether the service answered the failed request (a server error, or an answer that could not
/// be read): it is done with it, so a read made now shows whether it acted. A time-out, a cut or a
/// lost connection is no answer: the request may still be on its way.
bool answered(const std::exception_ptr& error);

/// The failure's text.
std::string describe(const std::exception_ptr& error);

enum class Settled { applied, notApplied, unknown };

struct Judgement {
    Settled settled = Settled::notApplied;
    /// Why the read failed, when it did (unknown only); empty when the read showed the change
    /// absent while the request might still land.
    std::string readFailure;
};

/// The one judgement of what a failed change (`failure`) left on the service. A failure that
/// proves it refused is "not applied" without a read. Otherwise `inPlace` reads what the service
/// holds and says whether the change is there: there is "applied"; absent is "not applied" only
/// when the service answered the request, else "unknown"; a read that throws leaves it "unknown".
Judgement judge(const std::exception_ptr& failure, const std::function<bool()>& inPlace);

/// unknownText without its check: the summary of what is known of the change.
std::string unknownSummary(const std::string& change, const std::exception_ptr& failure,
                           const Judgement& judgement, const std::string& subject = "the service");

/// The one text for a change whose outcome is unknown: "<change> got no answer (<failure>), and
/// <subject> could not be read afterwards (<readFailure>): it may or may not have been made.
/// <check>", or, when the read worked but the request may still land, "<change> got no answer
/// (<failure>) and is not on the service yet, but the request may still reach it: it may or may
/// not have been made. <check>". `change` says what was asked ("The update of product Pro"),
/// `check` how the user sees what the service holds.
std::string unknownText(const std::string& change, const std::exception_ptr& failure,
                        const Judgement& judgement, const std::string& check,
                        const std::string& subject = "the service");

/// A change whose outcome is unknown; its text is unknownText's.
class ChangeUnknownError : public Error {
public:
    using Error::Error;
};

/// Runs `change`; when it fails, judges it with `inPlace` and returns normally when it was
/// applied, rethrows its failure when it was not, and throws ChangeUnknownError with
/// unknownText(`what`, …, `check`) when it stays unknown.
void settle(const std::function<void()>& change, const std::function<bool()>& inPlace,
            const std::string& what, const std::string& check);

/// "`tarvo releases list -b <bundle identifier>`".
std::string releasesListCommand(const std::string& bundleIdentifier);
/// "`tarvo releases delete <id> -b <bundle identifier> --yes`".
std::string releasesDeleteCommand(const Uuid& releaseID, const std::string& bundleIdentifier);

/// Says that a record of build `bundleVersion` may exist on the service without its package, and
/// how to find and remove it.
std::string releaseMayBeLeftText(std::int64_t bundleVersion, const std::string& bundleIdentifier);

} // namespace tarvo::serviceOutcome
