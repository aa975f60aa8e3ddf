// The prompts of the terminal kit. On a terminal the question line is replaced, once answered,
// by a one-line summary; elsewhere the question and the answer's summary are plain lines.

#include "Platform/InterruptCleanup.hpp"
#include "Platform/Unicode.hpp"
#include "TarvoCLI/Support/EchoGuard.hpp"
#include "TarvoCLI/Support/PromptError.hpp"
#include "TarvoCLI/Support/Terminal.hpp"

#include <algorithm>

#include <istream>
#include <ostream>

namespace tarvo {

std::optional<std::string> Terminal::readLine() {
    std::string line;
    if (!std::getline(*input_, line)) {
        // A signal ends the wait for an answer (the read is not restarted): it is no answer.
        interruptCleanup::throwIfInterrupted();
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void Terminal::showQuestion(const std::string& title, const std::string& question, const std::string& hint) {
    TerminalText text = primary("?");
    text << " ";
    if (!title.empty())
        text << bold(title) << " ";
    text << question;
    if (!hint.empty())
        text << " " << muted(hint);
    promptQuestion(text << " ");
}

void Terminal::promptQuestion(const TerminalText& text) {
    questionWidth_ = displayWidth(text.plain());
    promptWrite(promptRender(text));
}

void Terminal::endQuestionLine() {
    // On a terminal the typed line ended it; elsewhere nothing from the input was echoed here.
    if (!(promptIsTerminal_ && inputIsTerminal_))
        promptWrite("\n");
}

void Terminal::collapse(const std::string& title, const std::string& summary, const std::string& echoed) {
    TerminalText text = success("✔");
    text << " " << bold(title.empty() ? std::string("Answer") : title);
    if (!summary.empty())
        text << ": " << primary(sanitizeForTerminal(summary));
    if (promptRedraws_ && inputIsTerminal_) {
        // The question and the typed answer took as many rows as they needed to wrap, and the
        // line feed moved below them: draw the summary over all of them.
        const std::size_t columns = terminalColumns(promptDescriptor_);
        const std::size_t width = questionWidth_ + displayWidth(echoed);
        const std::size_t rows = std::max<std::size_t>(1, (width + columns - 1) / columns);
        promptWrite("\x1b[" + std::to_string(rows) + "A\r\x1b[J");
    } else {
        endQuestionLine();
    }
    promptPrint(text);
}

std::string Terminal::ask(const std::string& title, const std::string& question,
                          const std::optional<std::string>& defaultAnswer) {
    showQuestion(title, question, defaultAnswer ? "(" + *defaultAnswer + ")" : std::string());
    auto answer = readLine();
    if (!answer) {
        promptWrite("\n");
        throw PromptError(question);
    }
    const std::string typed = *answer;
    if (answer->empty() && defaultAnswer)
        answer = defaultAnswer;
    collapse(title, *answer, typed);
    return *answer;
}

std::string Terminal::askSecret(const std::string& title, const std::string& question) {
    // Echo goes off before the question shows: whatever is typed once it is visible is neither
    // echoed nor thrown away by the switch.
    std::optional<EchoGuard> guard;
    if (inputIsTerminal_)
        guard.emplace(inputDescriptor_);
    showQuestion(title, question, {});
    auto answer = readLine();
    guard.reset();
    if (!answer) {
        promptWrite("\n");
        throw PromptError(question);
    }
    // With echo off the terminal showed no line feed of its own unless ECHONL did.
    collapse(title, {}, {});
    return *answer;
}

bool Terminal::confirm(const std::string& question, bool defaultAnswer, const std::string& title) {
    while (true) {
        showQuestion(title, question, defaultAnswer ? "(Y/n)" : "(y/N)");
        auto answer = readLine();
        if (!answer) {
            promptWrite("\n");
            return false;
        }
        std::string word;
        for (char c : *answer)
            if (c != ' ' && c != '\t')
                word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        std::optional<bool> value;
        if (word.empty())
            value = defaultAnswer;
        else if (word == "y" || word == "yes")
            value = true;
        else if (word == "n" || word == "no")
            value = false;
        if (value) {
            collapse(title.empty() ? question : title, *value ? "Yes" : "No", *answer);
            return *value;
        }
        endQuestionLine();
        promptPrint(warning("Please answer yes or no."));
    }
}

std::size_t Terminal::choose(const std::string& title, const std::string& question,
                             const std::vector<std::string>& options) {
    if (options.empty())
        throw PromptError(question);
    TerminalText heading = primary("?");
    heading << " ";
    if (!title.empty())
        heading << bold(title) << " ";
    heading << question;
    promptPrint(heading);
    for (std::size_t i = 0; i < options.size(); ++i)
        promptPrint(TerminalText("  ")
                    << muted(std::to_string(i + 1) + ")") << " " << sanitizeForTerminal(options[i]));
    while (true) {
        promptQuestion(muted("Enter a number (1-" + std::to_string(options.size()) + "):") << " ");
        auto answer = readLine();
        if (!answer) {
            promptWrite("\n");
            throw PromptError(question);
        }
        std::size_t choice = 0;
        bool digits = !answer->empty() && answer->size() < 10;
        for (char c : *answer) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            choice = choice * 10 + static_cast<std::size_t>(c - '0');
        }
        if (digits && choice >= 1 && choice <= options.size()) {
            collapse(title.empty() ? question : title, options[choice - 1], *answer);
            return choice - 1;
        }
        endQuestionLine();
        promptPrint(warning("Please enter a number between 1 and " + std::to_string(options.size()) + "."));
    }
}

} // namespace tarvo
