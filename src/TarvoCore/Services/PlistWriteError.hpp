#pragma once

#include "Platform/Error.hpp"

#include <string>

namespace tarvo {

/// Why an Info.plist could not be rewritten; what() is the user-facing text.
class PlistWriteError : public Error {
public:
    enum class Kind { readFailed, writeFailed, fileNotFound, unexpectedFormat };

    /// `underlying` is the localized description of the error that caused readFailed or writeFailed.
    static PlistWriteError readFailed(const std::string& underlying);
    static PlistWriteError writeFailed(const std::string& underlying);
    static PlistWriteError fileNotFound();
    static PlistWriteError unexpectedFormat();

    Kind kind() const { return kind_; }

private:
    PlistWriteError(Kind kind, const std::string& text) : Error(text), kind_(kind) {}

    Kind kind_;
};

} // namespace tarvo
