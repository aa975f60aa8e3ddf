/*
 * Shared building blocks for commands that change or list things on the service. Options are
 * declared through the add functions, a removal is put to confirmRemoval(), and a failed call is
 * sorted by exception type and by whether a token is held before it is worded. Text passes through
 * sanitizeForTerminal() before it is styled in the error, note and question lines here.
 */
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"

#include "TarvoAPI/APIError.hpp"
#include "TarvoCLI/Commands/IntegerOptions.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/SignInTokenProvider.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"

#include <limits>

namespace tarvo::ServiceCommandSupport {

CLI::Option* addBundleIdOption(CLI::App& app, std::string& bundleId) {
    return app.add_option("-b,--bundle-id", bundleId, "Bundle identifier of the app")->required();
}

CLI::Option* addYesFlag(CLI::App& app, bool& yes) {
    return app.add_flag("--yes", yes, "Skip confirmation prompt");
}

CLI::Option* addDurationDaysOption(CLI::App& app, std::optional<std::int64_t>& days,
                                   const std::string& help) {
    // The integer division gives 106751991167300 days; one day more would overflow the
    // multiplication in seconds(). The same bound is used for negative values.
    constexpr auto limit = std::numeric_limits<std::int64_t>::max() / secondsPerDay;
    return app.add_option("--duration-days", days, help)->transform(IntegerOptions::decimal(-limit, limit));
}

void printFailure(Terminal& terminal, std::string_view prefix, const std::exception& failure) {
    // A change that may have been made is never told as failed: its text says what is known.
    if (dynamic_cast<const serviceOutcome::ChangeUnknownError*>(&failure))
        return printError(terminal, failure.what());
    printError(terminal, std::string(prefix) + failure.what());
}

// Written with print(), so it follows the terminal's output routing, whereas printUnreadable()
// goes to standard error and leaves a redirected listing unmixed.
void printError(Terminal& terminal, const std::string& text) {
    terminal.print(danger(sanitizeForTerminal(text, true)));
}

void printNote(Terminal& terminal, const std::string& text) {
    terminal.print(muted(sanitizeForTerminal(text)));
}

void printUnreadable(Terminal& terminal, const std::vector<json::UnreadableEntry>& unreadable,
                     EntryNoun noun) {
    if (!unreadable.empty())
        terminal.printError(warning(unreadableEntriesNote(unreadable, noun)));
}

bool holdsToken(const DependencyContainer& container) {
    try {
        return container.requestTokens()->getToken().has_value();
    } catch (const std::exception&) {
        // A token is there but cannot go out as it is: the user is not signed out.
        return true;
    }
}

// The refusal is tested first because a refused token is still held, and holdsToken() alone would
// answer that the user is signed in.
bool failureMeansSignedOut(const DependencyContainer& container, const std::exception& failure) {
    if (const auto* refusal = dynamic_cast<const APIError*>(&failure);
        refusal && refusal->kind() == APIError::Kind::unauthorized)
        return true;
    return !holdsToken(container);
}

// Expects a failure that failureMeansSignedOut() accepted: with a token held, it words any failure
// as a refusal.
std::string signedOutCause(const DependencyContainer& container, const std::exception& failure) {
    if (!holdsToken(container))
        return "nobody is signed in";
    return std::string("the Tarvo service refused the sign-in (") + failure.what() + ")";
}

bool failureMeansNoServiceApp(const std::exception& failure) {
    const auto* answer = dynamic_cast<const APIError*>(&failure);
    return answer && answer->kind() == APIError::Kind::notFound;
}

// The order matters: `yes` skips the terminal check, so scripts can proceed, and the check comes
// before the question, so nothing waits for input that cannot come.
std::optional<int> confirmRemoval(Terminal& terminal, bool yes, const std::string& question) {
    if (yes)
        return std::nullopt;
    if (!terminal.interactive()) {
        printError(terminal, "Confirmation required: " + question +
                                 " Re-run interactively, or pass --yes to proceed non-interactively.");
        return 1;
    }
    if (terminal.confirm(sanitizeForTerminal(question), true))
        return std::nullopt;
    printNote(terminal, "Cancelled.");
    return 0;
}

// 30 days give 2592000; an absent value stays absent rather than becoming 0.
std::optional<std::int64_t> seconds(const std::optional<std::int64_t>& days) {
    if (!days)
        return std::nullopt;
    return *days * secondsPerDay;
}

} // namespace tarvo::ServiceCommandSupport
