#include "Ed25519/Ed25519Error.hpp"

#include <fmt/format.h>

namespace tarvo {

Ed25519Error::Ed25519Error(Kind kind, std::size_t length)
    : Error(fmt::format("The operation couldn’t be completed. (Ed25519.Ed25519Error error {}.)",
                        static_cast<int>(kind))),
      kind_(kind), length_(length) {}

Ed25519Error Ed25519Error::invalidKeyLength(std::size_t length) { return {Kind::invalidKeyLength, length}; }

Ed25519Error Ed25519Error::signingFailed() { return {Kind::signingFailed, 0}; }

} // namespace tarvo
