/*
 * Makes UUIDs from random bytes, from a SHA-1 digest or from text, and writes them back as text.
 * Both generators fill 16 bytes and pass them through withVersion, which stamps the version and
 * variant bits over whatever was there. The name-space constants go through the same parser as any
 * other text. The hash for unordered containers works on the raw bytes.
 */
#include "Platform/Uuid.hpp"

#include "Platform/Crypto.hpp"
#include "Platform/Sodium.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarvo {
namespace {

// Offsets of the hyphens in the 36-character text.
constexpr bool isHyphenPosition(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

Uuid withVersion(Uuid::Bytes bytes, int version) {
    // Only the high half of byte 6 is replaced: 0xAB with version 4 becomes 0x4B. In byte 8 the
    // top two bits become 10, so 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | (version << 4));
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // the RFC 4122 variant
    return Uuid(bytes);
}

// `text` must parse, since the result is dereferenced unchecked; the callers below pass fixed
// literals.
Uuid fromCanonical(std::string_view text) { return *Uuid::parse(text); }

} // namespace

Uuid Uuid::random() {
    // Comes first because libsodium has to be initialised before its generator is used.
    ensureSodium();
    Bytes bytes;
    randombytes_buf(bytes.data(), bytes.size());
    return withVersion(bytes, 4);
}

Uuid Uuid::nameBased(const Uuid& nameSpace, std::string_view name) {
    std::vector<std::uint8_t> input(nameSpace.bytes_.begin(), nameSpace.bytes_.end());
    input.insert(input.end(), name.begin(), name.end());
    const Sha1Digest digest = sha1(input);
    Bytes bytes;
    // SHA-1 yields 20 bytes; the first 16 are kept.
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    return withVersion(bytes, 5);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Bytes bytes{};
    std::size_t next = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (isHyphenPosition(index)) {
            if (text[index] != '-')
                return std::nullopt;
            continue;
        }
        const int high = hexValue(text[index]);
        const int low = hexValue(text[++index]);
        // hexValue gives -1 for a non-digit, so both halves are checked before they are joined;
        // "a3" becomes 0xA3.
        if (high < 0 || low < 0 || isHyphenPosition(index))
            return std::nullopt;
        bytes[next++] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return Uuid(bytes);
}

Uuid Uuid::dnsNamespace() { return fromCanonical("6ba7b810-9dad-11d1-80b4-00c04fd430c8"); }
Uuid Uuid::urlNamespace() { return fromCanonical("6ba7b811-9dad-11d1-80b4-00c04fd430c8"); }
Uuid Uuid::oidNamespace() { return fromCanonical("6ba7b812-9dad-11d1-80b4-00c04fd430c8"); }
Uuid Uuid::x500Namespace() { return fromCanonical("6ba7b814-9dad-11d1-80b4-00c04fd430c8"); }

std::string Uuid::toString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes_.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text.push_back('-');
        text.push_back(digits[bytes_[index] >> 4]);
        text.push_back(digits[bytes_[index] & 0x0F]);
    }
    return text;
}

} // namespace tarvo

std::size_t std::hash<tarvo::Uuid>::operator()(const tarvo::Uuid& uuid) const noexcept {
    std::uint64_t halves[2];
    std::memcpy(halves, uuid.bytes().data(), sizeof halves);
    // Multiplying one half first keeps UUIDs with two equal halves from all cancelling to 0 in the
    // XOR.
    return std::hash<std::uint64_t>()(halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ULL));
}
