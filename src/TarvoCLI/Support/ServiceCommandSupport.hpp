#pragma once

// What the commands that manage things kept on the service share: the bundle-identifier and
// confirmation options, the error line of a failed call, the removal question and the conversion
// of typed license durations.

#include "TarvoAPI/UnreadableEntries.hpp"
#include <CLI/CLI.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

class DependencyContainer;
class Terminal;

namespace ServiceCommandSupport {

inline constexpr std::int64_t secondsPerDay = 86400;

/// The help's word on how these commands end, for scripts that read the status.
inline constexpr const char* exitStatusNote =
    "Exits with status 0 when it is done, cancelled or finds nothing to list, and with 1 after a "
    "reported failure.";

/// `-b`/`--bundle-id`, required.
CLI::Option* addBundleIdOption(CLI::App& app, std::string& bundleId);
/// `--yes`.
CLI::Option* addYesFlag(CLI::App& app, bool& yes);
/// An integer option of whole days, refused by the parser when its seconds do not fit in 64 bits.
CLI::Option* addDurationDaysOption(CLI::App& app, std::optional<std::int64_t>& days, const std::string& help);

/// One error line: `prefix` and the failure's user-facing text, all in the danger style; a change
/// whose outcome is unknown (serviceOutcome::ChangeUnknownError) is told by its own text alone.
void printFailure(Terminal& terminal, std::string_view prefix, const std::exception& failure);
/// One error line of a text the command built itself.
void printError(Terminal& terminal, const std::string& text);
/// One note line.
void printNote(Terminal& terminal, const std::string& text);
/// After a listing of the readable entries of a service list, one warning line on standard error
/// that says how many could not be read and which (unreadableEntriesNote); nothing when all were.
void printUnreadable(Terminal& terminal, const std::vector<json::UnreadableEntry>& unreadable,
                     EntryNoun noun);

/// Nothing when the removal may go ahead: `yes` was given or the question was answered yes
/// (Return alone counts as yes). Otherwise the exit status the command ends with: 0 after the
/// note "Cancelled." (a no, or input that ends before an answer), or 1 after the error that
/// `--yes` is required when nobody can answer (input or output is not a terminal, or the run is
/// on CI); then nothing is read, so a script on an open pipe never waits.
std::optional<int> confirmRemoval(Terminal& terminal, bool yes, const std::string& question);

/// Whether requests of this run go out with a token (or would, but for a problem with it).
bool holdsToken(const DependencyContainer& container);
/// Whether a failed service call means nobody is signed in: no token goes out, or the service
/// refused the one that did. Any other failure (no connection, a server error, an answer that
/// cannot be read) says nothing about the user or the thing asked for.
bool failureMeansSignedOut(const DependencyContainer& container, const std::exception& failure);

/// Why a failure that failureMeansSignedOut() accepts is one: "nobody is signed in", or that the
/// service refused the sign-in (and its words).
std::string signedOutCause(const DependencyContainer& container, const std::exception& failure);

/// Whether a failed look-up of one app on the service means the service hosts no such app for
/// this user: the service itself answered "not found". Signed out, a refused sign-in or a page
/// that is not the service's leave it unknown.
bool failureMeansNoServiceApp(const std::exception& failure);

/// Days in seconds; nothing for nothing. The option's check keeps the product in range.
std::optional<std::int64_t> seconds(const std::optional<std::int64_t>& days);

} // namespace ServiceCommandSupport
} // namespace tarvo
