/*
 * Builds the two refusals of the service client, each pairing a kind that code can test with a
 * message for the user; the checks that lead to them are not made here.
 */
#include "TarvoAPI/UnsafeRequestError.hpp"

#include <fmt/format.h>

namespace tarvo {

UnsafeRequestError UnsafeRequestError::insecureServiceAddress(const std::string& address) {
    return {
        Kind::insecureServiceAddress,
        fmt::format("The service address \"{}\" is not secure. Use an https address; plain http is allowed "
                    "only for this computer.",
                    address)};
}

// Describes the token without quoting any of it.
UnsafeRequestError UnsafeRequestError::malformedToken() {
    return {Kind::malformedToken,
            "The stored API token holds control characters and cannot be sent. Sign in again."};
}

} // namespace tarvo
