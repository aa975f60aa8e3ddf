/*
 * Puts a terminal check in front of the questions of a setup run: each asking method first calls
 * `require`, which throws with the question's text when the terminal is not interactive, and only
 * then passes the question on.
 */
#include "TarvoCLI/Commands/Setup/SetupPrompts.hpp"

#include "TarvoCLI/Support/Terminal.hpp"

namespace tarvo {

bool SetupPrompts::interactive() const { return terminal_.interactive(); }

void SetupPrompts::require(const std::string& question) const {
    if (!terminal_.interactive())
        throw PromptUnavailableError(question);
}

std::string SetupPrompts::ask(const std::string& title, const std::string& question) {
    require(question);
    return terminal_.ask(title, question);
}

std::string SetupPrompts::askSecret(const std::string& title, const std::string& question) {
    require(question);
    return terminal_.askSecret(title, question);
}

bool SetupPrompts::confirm(const std::string& question, bool defaultAnswer) {
    require(question);
    return terminal_.confirm(question, defaultAnswer);
}

std::size_t SetupPrompts::choose(const std::string& question, const std::vector<std::string>& options) {
    // Checked ahead of the single-option shortcut, so even a list of one throws without a
    // terminal.
    require(question);
    // One option needs no question.
    if (options.size() == 1)
        return 0;
    return terminal_.choose({}, question, options);
}

} // namespace tarvo
