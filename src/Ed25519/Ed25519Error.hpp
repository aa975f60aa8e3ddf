#pragma once

#include "Platform/Error.hpp"

#include <cstddef>

namespace tarvo {

/// The errors of the update-signing keys. A key of the wrong length says which lengths a key has
/// and which one it has; a failed signing carries the platform's generic text naming the case.
class Ed25519Error : public Error {
public:
    enum class Kind { invalidKeyLength, signingFailed };

    static Ed25519Error invalidKeyLength(std::size_t length);
    static Ed25519Error signingFailed();

    Kind kind() const { return kind_; }
    /// The byte count of the refused key (invalidKeyLength only).
    std::size_t length() const { return length_; }

private:
    Ed25519Error(Kind kind, std::size_t length);

    Kind kind_;
    std::size_t length_;
};

/// Public key bytes of a length other than 32.
class KeySizeError : public Error {
public:
    KeySizeError() : Error("The operation couldn’t be completed. (Incorrect key size.)") {}
};

} // namespace tarvo
