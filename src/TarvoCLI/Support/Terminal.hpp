#pragma once

// The command-line program's terminal kit: styled lines, alerts, prompts, tables and progress
// steps over two pipelines (output and error). Colours and the redrawing of prompts and
// spinners happen only on a terminal, and never when NO_COLOR is set; otherwise every role comes
// out as plain lines, so logs and pipes stay readable and tests can drive the prompts through
// their input. Questions and spinners are for the person at the terminal: when the output goes
// to a file or a pipe but standard error is a terminal, they go there.

#include "Platform/Process.hpp"
#include "TarvoCLI/Support/StandardStreams.hpp"
#include "TarvoCLI/Support/TerminalText.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

class ProgressStep;

enum class AlertKind { success, warning, error, info };

/// Where the kit writes. In text mode prompts and alerts share standard output with the
/// command's results; in JSON mode everything the kit shows goes to standard error, so that
/// standard output carries nothing but JSON.
enum class TerminalRouting { text, errorsOnly };

struct ProgressMessages {
    std::string running;
    std::string success;
    std::string failure;
    /// The step's effect is visible to others once sent (an upload): when a signal asked the run
    /// to end meanwhile, the step still tells how it ended. Any other step that ends after such a
    /// request fails as interrupted, whatever it did: the run ends by the signal, and no success
    /// is told.
    bool toldAsItEnded = false;
};

class Terminal {
public:
    /// `environment` decides, with the streams, whether the run is interactive: input is a
    /// terminal, questions reach a terminal (output, or else standard error) and the environment
    /// is not a CI run.
    Terminal(const StandardStreams& streams, const Environment& environment,
             TerminalRouting routing = TerminalRouting::text);

    /// A person can answer questions here.
    bool interactive() const { return interactive_; }
    /// Output goes to a terminal that shows colours.
    bool color() const { return color_; }

    std::string render(const TerminalText& text) const { return text.render(color_); }
    /// One line on the output pipeline.
    void print(const TerminalText& line);
    /// One line on the error pipeline.
    void printError(const TerminalText& line);
    /// Raw text on the output pipeline, written as it is.
    void write(const std::string& text);

    void alert(AlertKind kind, const TerminalText& message, const std::vector<TerminalText>& nextSteps = {});

    /// Asks for one line of text. Throws PromptError when the input ends first.
    std::string ask(const std::string& title, const std::string& question,
                    const std::optional<std::string>& defaultAnswer = std::nullopt);
    /// Asks for a secret with echo off on a terminal; the answer is never shown, not even in the
    /// summary. Throws PromptError when the input ends first.
    std::string askSecret(const std::string& title, const std::string& question);
    /// A yes/no question. An empty answer takes `defaultAnswer`; the end of the input is a no.
    bool confirm(const std::string& question, bool defaultAnswer, const std::string& title = {});
    /// One of `options`, by number (1 for the first). Throws PromptError when the input ends
    /// before a valid choice.
    std::size_t choose(const std::string& title, const std::string& question,
                       const std::vector<std::string>& options);

    /// Columns padded to their widest cell (counted in characters as they appear).
    void table(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);

    /// Runs `task` as a progress step: a spinner with the running message on a terminal (plain
    /// lines otherwise), then the success message, or the failure message and the task's error
    /// passed on unchanged (interruptCleanup::Interrupted when a signal asked the run to end while
    /// the task ran; see ProgressMessages::toldAsItEnded).
    void progress(const ProgressMessages& messages, const std::function<void(ProgressStep&)>& task);

    std::ostream& outputStream() { return *output_; }
    std::ostream& errorStream() { return *error_; }

private:
    std::optional<std::string> readLine();
    void showQuestion(const std::string& title, const std::string& question, const std::string& hint);
    /// Replaces the question line, and the answer `echoed` after it, by the summary.
    void collapse(const std::string& title, const std::string& summary, const std::string& echoed);
    /// Ends a question line that a wrong answer leaves standing.
    void endQuestionLine();
    /// Raw text and whole lines where questions and spinners go.
    void promptWrite(const std::string& text);
    void promptPrint(const TerminalText& line);
    /// Writes a question without its line end and notes its width for collapse().
    void promptQuestion(const TerminalText& text);
    std::string promptRender(const TerminalText& text) const { return text.render(promptColor_); }

    std::istream* input_;
    std::ostream* output_;
    std::ostream* error_;
    std::ostream* prompt_;
    int inputDescriptor_;
    int promptDescriptor_;
    /// Display columns of the last question written.
    std::size_t questionWidth_ = 0;
    bool inputIsTerminal_;
    bool outputIsTerminal_;
    bool promptIsTerminal_;
    /// The prompt's terminal understands cursor movement (not TERM=dumb): questions and spinners
    /// are redrawn in place; otherwise they are plain lines.
    bool promptRedraws_;
    bool interactive_;
    bool color_;
    bool errorColor_;
    bool promptColor_;
};

} // namespace tarvo
