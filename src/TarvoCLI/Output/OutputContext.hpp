#pragma once

#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Output/OutputFormat.hpp"
#include "TarvoCLI/Support/Terminal.hpp"

#include "Platform/Json.hpp"

#include <memory>

namespace tarvo {

/// What one command run prints through: its format, whether it may ask questions, and its own
/// terminal kit (output to standard output in text mode; everything to standard error in JSON
/// mode, which keeps standard output for the JSON lines).
struct OutputContext {
    OutputFormat format = OutputFormat::text;
    bool interactive = false;
    std::shared_ptr<Terminal> terminal;
    /// Standard output itself, for the JSON lines.
    std::ostream* standardOutput = nullptr;
    bool standardOutputIsTerminal = false;

    static OutputContext make(OutputFormat format, bool interactive, const StandardStreams& streams,
                              const Environment& environment);

    /// True to go on. `override` (a --yes style flag) skips the question; without a person to
    /// ask, throws CLIError "confirmation_required".
    bool confirm(const std::string& message, bool override) const;
    /// Prints in text mode only.
    void info(const TerminalText& text) const;
    /// A warning: an alert in text mode, a "warning: " line on standard error in JSON mode.
    void warn(const std::string& text) const;
    /// Reports an error in the current format.
    void emit(const CLIError& error) const;
    /// One record on standard output as JSON (one line unless standard output is a terminal),
    /// its dates as ISO 8601 text whatever form the record keeps them in elsewhere.
    template <class Record = Json> void writeJSONLine(const Record& record) const {
        Json value;
        {
            const json::DateCodingScope dates(json::DateCoding::iso8601);
            value = Json(record);
        }
        writeEncoded(value);
    }

private:
    void writeEncoded(const Json& value) const;
};

} // namespace tarvo
