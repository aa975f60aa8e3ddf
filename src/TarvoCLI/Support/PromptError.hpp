#pragma once

#include "Platform/Error.hpp"

namespace tarvo {

/// A question that could not be answered: the input ended (or was closed) before an answer.
/// Commands report it like any other failure; it is never taken as consent.
class PromptError : public Error {
public:
    explicit PromptError(const std::string& question)
        : Error("No answer to \"" + question + "\": the input ended") {}
};

} // namespace tarvo
