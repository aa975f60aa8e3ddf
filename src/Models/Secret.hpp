#pragma once

// A secret value (a key, a token, a password). It has no text form of its own: no operator<<
// and no fmt formatter, so it cannot reach a log line or an error text by accident. Code that
// must hand the value on (to the keychain, a request, a signer) says so with reveal().

#include "Platform/Json.hpp"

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

namespace json {
/// A secret text is written as its plain string: only records whose stored form must carry it
/// (the keychain's credentials item) encode one.
template <> struct Coding<SecretText> {
    static Json encode(const SecretText& value) { return value.reveal(); }
    static SecretText decode(const Json& value) { return SecretText(readString(value)); }
};
} // namespace json

} // namespace tarvo
