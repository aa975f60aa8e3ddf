/*
 * Routes everything a command says according to its format and whether a person can answer. Text
 * mode prints through the terminal. JSON mode writes records to standard output and human-readable
 * lines to the error stream, so a script can parse the former undisturbed. Records pass from
 * writeJSONLine, which sets the date form, to writeEncoded, which writes them.
 */
#include "TarvoCLI/Output/OutputContext.hpp"

#include "Platform/Wording.hpp"
#include "TarvoCLI/Output/JSONOutput.hpp"

#include <nlohmann/json.hpp>

#include <ostream>

namespace tarvo {

OutputContext OutputContext::make(OutputFormat format, bool interactive, const StandardStreams& streams,
                                  const Environment& environment) {
    auto routing = format == OutputFormat::json ? TerminalRouting::errorsOnly : TerminalRouting::text;
    return {.format = format,
            .interactive = interactive,
            .terminal = std::make_shared<Terminal>(streams, environment, routing),
            .standardOutput = streams.output,
            .standardOutputIsTerminal = streams.outputIsTerminal};
}

// The order of the checks matters: an override wins before anything is asked, and only an
// interactive text run asks. Both remaining cases throw instead of returning false, so false means
// that a person declined.
bool OutputContext::confirm(const std::string& message, bool override) const {
    if (override)
        return true;
    if (interactive && format == OutputFormat::text)
        return terminal->confirm(message, true);
    // JSON mode never prompts, even with a person present; the message differs from the one below
    // because re-running interactively would not help here.
    if (interactive)
        throw CLIError(
            "confirmation_required",
            wording::sentence("Confirmation required: " + message) +
                " Pass the corresponding override flag (e.g. --yes, --skip-notarization) to proceed in "
                "--format json.");
    throw CLIError(
        "confirmation_required",
        wording::sentence("Confirmation required: " + message) +
            " Re-run interactively, or pass the corresponding override flag (e.g. --skip-notarization) "
            "to proceed non-interactively.");
}

void OutputContext::info(const TerminalText& text) const {
    if (format == OutputFormat::text)
        terminal->print(text);
}

void OutputContext::warn(const std::string& text) const {
    if (format == OutputFormat::json) {
        terminal->errorStream() << "warning: " << sanitizeForTerminal(text, true) << "\n" << std::flush;
        return;
    }
    terminal->alert(AlertKind::warning, sanitizeForTerminal(text, true));
}

void OutputContext::emit(const CLIError& error) const {
    if (format == OutputFormat::json) {
        // The error is reported twice: as a record for scripts, then as a line for whoever watches
        // the error stream.
        writeJSONLine(error);
        // The JSON line escapes what it carries; this line goes to a terminal as it is.
        terminal->errorStream() << "Error: " << sanitizeForTerminal(error.message(), true) << '\n'
                                << std::flush;
        return;
    }
    terminal->print(danger(sanitizeForTerminal(error.message(), true)));
}

void OutputContext::writeEncoded(const Json& value) const {
    std::string line;
    // The whole line is encoded before anything is written, so a failure leaves no partial record
    // on standard output. It is reported on the error stream and not rethrown, so the caller
    // carries on.
    try {
        line = JSONOutput::encode(value, standardOutputIsTerminal);
    } catch (const std::exception& failure) {
        terminal->errorStream() << "Failed to encode JSON output: " << failure.what() << '\n' << std::flush;
        return;
    }
    *standardOutput << line << '\n' << std::flush;
}

} // namespace tarvo
