#pragma once

#include "Platform/Error.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace tarvo {

class Terminal;

/// A question that the run needed while nobody can answer it (no terminal).
class PromptUnavailableError : public Error {
public:
    explicit PromptUnavailableError(const std::string& question)
        : Error("'" + question + "' can't be prompted in a non-interactive session.") {}
};

/// The questions of the setup run. Each is asked only on an interactive terminal; elsewhere it
/// throws PromptUnavailableError, so a script learns which value it has to supply.
class SetupPrompts {
public:
    explicit SetupPrompts(Terminal& terminal) : terminal_(terminal) {}

    bool interactive() const;
    std::string ask(const std::string& title, const std::string& question);
    /// Read with echo off; the answer is never shown.
    std::string askSecret(const std::string& title, const std::string& question);
    bool confirm(const std::string& question, bool defaultAnswer);
    /// The index of the chosen option.
    std::size_t choose(const std::string& question, const std::vector<std::string>& options);

private:
    void require(const std::string& question) const;

    Terminal& terminal_;
};

} // namespace tarvo
