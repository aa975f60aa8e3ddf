#pragma once

#include "Platform/Error.hpp"

#include <string>

namespace tarvo {

/// Why the temporary file of an App Store Connect key could not be made.
class ASCAuthenticationKeyError : public Error {
public:
    enum class Kind {
        /// The key identifier holds more than letters and digits, so it cannot name a file.
        invalidKeyID,
        /// The key file could not be created or written.
        fileWriteUnknown,
    };

    static ASCAuthenticationKeyError invalidKeyID(const std::string& keyID);
    static ASCAuthenticationKeyError fileWriteUnknown();

    Kind kind() const { return kind_; }

private:
    ASCAuthenticationKeyError(Kind kind, const std::string& text) : Error(text), kind_(kind) {}

    Kind kind_;
};

} // namespace tarvo
