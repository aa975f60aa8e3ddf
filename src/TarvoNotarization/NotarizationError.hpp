#pragma once

#include "Platform/Error.hpp"

#include <filesystem>
#include <string>

namespace tarvo {

/// Why a file could not be notarized or stapled, or notary credentials not be stored.
class NotarizationError : public Error {
public:
    enum class Kind { fileNotFound, submissionFailed, stapleFailed, storeCredentialsFailed };

    static NotarizationError fileNotFound(const std::filesystem::path& file);
    static NotarizationError submissionFailed(const std::string& message);
    static NotarizationError stapleFailed(const std::string& message);
    static NotarizationError storeCredentialsFailed(const std::string& message);

    Kind kind() const { return kind_; }
    /// The tool's message, or the missing file's path for fileNotFound.
    const std::string& message() const { return message_; }

private:
    NotarizationError(Kind kind, const std::string& text, std::string message)
        : Error(text), kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

} // namespace tarvo
