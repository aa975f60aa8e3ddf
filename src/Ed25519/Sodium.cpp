/*
 * Starts libsodium and encodes Base64 with it.
 */
#include "Ed25519/Sodium.hpp"

#include "Platform/Error.hpp"

#include <sodium.h>

namespace tarvo {

void ensureSodium() {
    // The static runs sodium_init() once, even with several threads calling; after a failure the
    // kept status makes every later call throw too.
    static const int status = sodium_init();
    if (status < 0)
        throw Error("The cryptography library could not be started");
}

std::string sodiumBase64(std::span<const std::uint8_t> bytes) {
    // The encoded length includes the NUL: 32 bytes need 45, cut to 44 below.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating NUL
    return text;
}

} // namespace tarvo
