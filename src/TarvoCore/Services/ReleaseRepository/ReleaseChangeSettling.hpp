#pragma once

// What a failed change of a service-hosted release left on the service: a failure that does not
// prove the change was refused is settled by reading the app's releases back.

#include "Models/Release.hpp"
#include "Platform/Error.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseRepository.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace tarvo::serviceOutcome {

struct SettledChange {
    Settled settled = Settled::notApplied;
    /// The release as listed by the read-back; none when it is gone or nothing was read.
    std::optional<Release> now;
    /// Why the read-back failed; unknown only, and empty when the read worked but the request may
    /// still land.
    std::string readFailure;
    /// The failure's own text where it already tells the open outcome and how to settle it (a
    /// self-hosted feed's write); unknown only.
    std::string told;
};

/// What the failed change (`failure`) of release `releaseID` left. A self-hosted feed's writes
/// settle their own (AppcastStorageProvider::updateAppcast): what they could not settle comes as
/// AppcastOutcomeUnknown, told as unknown with its own text, and any other failure of theirs is
/// proven not applied. On the service, a failure that does not
/// prove the change was refused (a lost or cut answer, a server error) is settled by listing the
/// app's releases, and `inPlace` tells from the release as listed now (nothing once it is gone)
/// whether the change is there. A list that fails leaves the change unknown, and so does one that
/// shows the change absent after a request that got no answer: it may still land.
SettledChange settleReleaseChange(ReleaseRepository& repository, const Uuid& releaseID,
                                  const std::exception_ptr& failure,
                                  const std::function<bool(const Release*)>& inPlace);

/// unknownText's text for the app's releases: `change` says what was asked ("The update of release
/// 1.2"), `check` how the user settles it.
std::string releaseChangeUnknownText(const std::string& change, const std::exception_ptr& failure,
                                     const std::string& readFailure, const std::string& check);

/// The rule for a change that a read of the service can show: a failure that proves the change
/// refused settles "not applied" without a read. Otherwise `inPlace` (a read; true when it finds
/// the change made) settles "applied", and "not applied" only after an answer: a request still on
/// its way may land after the read. A read that fails leaves it unknown (`readFailure`).
SettledChange settleChange(const std::exception_ptr& failure, const std::function<bool()>& inPlace);

/// A change whose outcome is unknown. what() is the summary and the check given with it; a
/// caller with a check of its own (a command to run) tells summary() and that.
class OutcomeUnknown : public Error {
public:
    OutcomeUnknown(const std::string& summary, const std::string& check)
        : Error(summary + " " + check), summary_(summary) {}
    const std::string& summary() const { return summary_; }

private:
    std::string summary_;
};

/// unknownSummary for the read `read` that could not settle `change` (with `readFailure` when it
/// failed): `change` says what was asked ("The deletion of app X"), `read` what
/// was read to settle it.
std::string changeUnknownSummary(const std::string& change, const std::exception_ptr& failure,
                                 const std::string& read, const std::string& readFailure);

} // namespace tarvo::serviceOutcome
