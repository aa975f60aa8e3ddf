/*
 * Prints a command's messages, tables and running steps, and writes its prompts. The constructor
 * settles once which stream takes output and which takes prompts, and whether each gets color; the
 * printing methods then rely on those choices. Output, errors and prompts have separate color
 * flags because each may be redirected on its own. Lines are flushed as they are written, which
 * keeps text on different streams in order.
 */
#include "TarvoCLI/Support/Terminal.hpp"

#include "Platform/InterruptCleanup.hpp"
#include "TarvoCLI/Output/CIEnvironment.hpp"
#include "TarvoCLI/Support/ProgressStep.hpp"

#include <ostream>

namespace tarvo {

namespace {

TerminalText alertSymbol(AlertKind kind) {
    switch (kind) {
    case AlertKind::success:
        return success("✔");
    case AlertKind::warning:
        return warning("⚠");
    case AlertKind::error:
        return danger("✖");
    case AlertKind::info:
        return primary("ℹ");
    }
    // Reached only by a value outside the enumerators; the symbol is then empty.
    return {};
}

// An unset TERM does not count as dumb.
bool isDumb(const Environment& environment) {
    auto term = environment.find("TERM");
    return term != environment.end() && term->second == "dumb";
}

bool showsColor(const Environment& environment, bool isTerminal) {
    if (!isTerminal)
        return false;
    // The NO_COLOR convention: present and not empty means no styles at all.
    if (auto noColor = environment.find("NO_COLOR"); noColor != environment.end() && !noColor->second.empty())
        return false;
    return !isDumb(environment);
}

} // namespace

// With text routing, output goes to standard output; otherwise output_ is standard error, and its
// terminal flag is taken from there too.
Terminal::Terminal(const StandardStreams& streams, const Environment& environment, TerminalRouting routing)
    : input_(streams.input), output_(routing == TerminalRouting::text ? streams.output : streams.error),
      error_(streams.error), inputDescriptor_(streams.inputDescriptor),
      inputIsTerminal_(streams.inputIsTerminal),
      outputIsTerminal_(routing == TerminalRouting::text ? streams.outputIsTerminal
                                                         : streams.errorIsTerminal) {
    // With the output redirected (`tarvo login > file`), the questions still reach the person
    // through standard error when that is the terminal.
    bool promptsOnError = !outputIsTerminal_ && streams.errorIsTerminal;
    prompt_ = promptsOnError ? streams.error : output_;
    // The descriptor must belong to the stream chosen above, since the width is asked of it. With
    // errorsOnly, output_ is already standard error and promptsOnError is false, so the routing
    // has to be tested as well.
    promptDescriptor_ = promptsOnError || routing == TerminalRouting::errorsOnly ? streams.errorDescriptor
                                                                                 : streams.outputDescriptor;
    promptIsTerminal_ = promptsOnError || outputIsTerminal_;
    // A dumb terminal can still show prompts, but a spinner cannot redraw its row there.
    promptRedraws_ = promptIsTerminal_ && !isDumb(environment);
    // A question needs someone who can both see it and answer it, so both ends must be terminals;
    // a CI run counts as unattended even then.
    interactive_ = inputIsTerminal_ && promptIsTerminal_ && !CIEnvironment::isActive(environment);
    color_ = showsColor(environment, outputIsTerminal_);
    errorColor_ = showsColor(environment, streams.errorIsTerminal);
    promptColor_ = showsColor(environment, promptIsTerminal_);
}

// A prompt usually ends without a line feed, so the flush makes it visible before the answer is
// read.
void Terminal::promptWrite(const std::string& text) { *prompt_ << text << std::flush; }

void Terminal::promptPrint(const TerminalText& line) { *prompt_ << promptRender(line) << '\n' << std::flush; }

void Terminal::print(const TerminalText& line) { *output_ << render(line) << '\n' << std::flush; }

void Terminal::printError(const TerminalText& line) {
    *error_ << line.render(errorColor_) << '\n' << std::flush;
}

void Terminal::write(const std::string& text) { *output_ << text << std::flush; }

void Terminal::alert(AlertKind kind, const TerminalText& message,
                     const std::vector<TerminalText>& nextSteps) {
    TerminalText line = alertSymbol(kind);
    line << " " << message;
    print(line);
    for (const auto& step : nextSteps)
        print(TerminalText("  → ") << step);
}

// The headers fix the number of columns: a short row is filled with empty cells, and cells beyond
// the last header are not shown.
void Terminal::table(const std::vector<std::string>& headers,
                     const std::vector<std::vector<std::string>>& data) {
    // Cells come from data: strip them before they are measured, so the widths are what shows.
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : data) {
        rows.emplace_back();
        for (const auto& cell : row)
            rows.back().push_back(sanitizeForTerminal(cell));
    }
    std::vector<std::size_t> widths(headers.size(), 0);
    // Counts UTF-8 code points by skipping continuation bytes (binary 10xxxxxx): "é" takes two
    // bytes and counts as 1.
    auto width = [](const std::string& text) {
        std::size_t count = 0;
        for (unsigned char c : text)
            count += (c & 0xc0) != 0x80 ? 1 : 0;
        return count;
    };
    auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], width(row[i]));
    };
    measure(headers);
    for (const auto& row : rows)
        measure(row);
    auto line = [&](const std::vector<std::string>& row, bool heading) {
        TerminalText text;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            std::string cell = i < row.size() ? row[i] : std::string();
            // Pads to the column's width plus a gap of two: "App" in a column 7 wide gets 4 + 2
            // spaces. The last column gets none, so lines carry no padding at their end. std::min
            // keeps the unsigned subtraction from wrapping.
            if (i + 1 < widths.size())
                cell += std::string(widths[i] - std::min(widths[i], width(cell)) + 2, ' ');
            text.append(cell, heading ? TerminalStyle::bold : TerminalStyle::plain);
        }
        print(text);
    };
    line(headers, true);
    for (const auto& row : rows)
        line(row, false);
}

void Terminal::progress(const ProgressMessages& messages, const std::function<void(ProgressStep&)>& task) {
    // A safe point: after a signal's request to end, no new step starts.
    interruptCleanup::throwIfInterrupted();
    // Without a descriptor the step prints plain lines instead of a spinner.
    ProgressStep step(*prompt_, promptRedraws_ ? promptDescriptor_ : std::optional<int>(), promptColor_,
                      messages.running);
    try {
        task(step);
        // A task may return normally although a signal came while it ran; this check turns that
        // into a failure, unless toldAsItEnded is set.
        if (!messages.toldAsItEnded)
            interruptCleanup::throwIfInterrupted();
    } catch (...) {
        // Finishing before the rethrow stops the spinner and closes its row, so an error printed
        // further up starts on a fresh line.
        step.finish(false, messages.failure);
        throw;
    }
    step.finish(true, messages.success);
}

} // namespace tarvo
