#pragma once

// A secret value (a key, a token, a password). It has no text form of its own: no operator<<
// and no fmt formatter, so it cannot reach a log line or an error text by accident. Code that
// must hand the value on (to the keychain, a request, a signer) says so with reveal().

#include "Platform/Error.hpp"
#include "Platform/Json.hpp"
#include "Platform/Utf8.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvo {

template <class T> class Secret {
public:
    Secret() = default;
    explicit Secret(T value) : value_(std::move(value)) {}

    const T& reveal() const { return value_; }
    bool empty() const { return value_.empty(); }

    friend bool operator==(const Secret&, const Secret&) = default;

private:
    T value_{};
};

using SecretText = Secret<std::string>;
using SecretBytes = Secret<std::vector<std::uint8_t>>;

/// A secret text that JSON cannot carry. The encoder's own error would name the offending byte
/// and where it stands, so the text is checked first and this fixed text said instead.
class SecretEncodingError : public Error {
public:
    SecretEncodingError()
        : Error("A password, token or key holds characters that are not valid UTF-8 text.") {}
};

namespace json {
/// A secret text is written as its plain string: the requests that carry one, and the
/// keychain's credentials item. Text that is not UTF-8 fails with SecretEncodingError.
template <> struct Coding<SecretText> {
    static Json encode(const SecretText& value) {
        if (!utf8::isValid(value.reveal()))
            throw SecretEncodingError();
        return value.reveal();
    }
    static SecretText decode(const Json& value) { return SecretText(readString(value)); }
};
} // namespace json

} // namespace tarvo
