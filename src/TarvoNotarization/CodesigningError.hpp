#pragma once

#include "Platform/Error.hpp"

#include <filesystem>
#include <string>

namespace tarvo {

/// Why an app could not be signed or the signing identities not be listed or found.
class CodesigningError : public Error {
public:
    enum class Kind { appNotFound, discoveryFailed, signingFailed, identityNotFound };

    static CodesigningError appNotFound(const std::filesystem::path& app);
    static CodesigningError discoveryFailed(const std::string& message);
    static CodesigningError signingFailed(const std::string& message);
    /// Raised by callers, with the identity's name, when a stored identity is not installed.
    static CodesigningError identityNotFound(const std::string& identity);

    Kind kind() const { return kind_; }

private:
    CodesigningError(Kind kind, const std::string& text) : Error(text), kind_(kind) {}

    Kind kind_;
};

} // namespace tarvo
