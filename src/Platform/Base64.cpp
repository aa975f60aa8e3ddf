#include "Platform/Base64.hpp"

#include "Platform/Sodium.hpp"

#include <sodium.h>

namespace tarvo {

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return {}; // libsodium wants a buffer even for nothing
    ensureSodium();
    const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string text(size, '\0'); // includes the terminating NUL that sodium writes
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

std::string base64Encode(std::string_view bytes) {
    return base64Encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::vector<std::uint8_t> base64Decode(std::string_view text) {
    if (text.empty())
        return {};
    ensureSodium();
    if (text.size() % 4 != 0)
        throw Base64Error();
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // No ignore set: any character outside the alphabet stops decoding, and the end pointer
    // tells whether the whole text was used.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        throw Base64Error();
    bytes.resize(length);
    return bytes;
}

} // namespace tarvo
