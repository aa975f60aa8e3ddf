#include "Ed25519/Ed25519Error.hpp"

#include <fmt/format.h>

#include <string>

namespace tarvo {

namespace {

std::string describe(Ed25519Error::Kind kind, std::size_t length) {
    // A key of the wrong size is something the user pasted or stored: say what it should be.
    if (kind == Ed25519Error::Kind::invalidKeyLength)
        return fmt::format("An update key is 32 bytes, or 96 in the older form; this one is {}.", length);
    return fmt::format("The operation couldn’t be completed. (Ed25519.Ed25519Error error {}.)",
                       static_cast<int>(kind));
}

} // namespace

Ed25519Error::Ed25519Error(Kind kind, std::size_t length)
    : Error(describe(kind, length)), kind_(kind), length_(length) {}

Ed25519Error Ed25519Error::invalidKeyLength(std::size_t length) { return {Kind::invalidKeyLength, length}; }

Ed25519Error Ed25519Error::signingFailed() { return {Kind::signingFailed, 0}; }

} // namespace tarvo
