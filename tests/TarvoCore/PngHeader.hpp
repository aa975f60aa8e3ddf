#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace tarvo::test {

/// Width and height from a PNG file's header (its IHDR chunk).
inline std::pair<unsigned, unsigned> pngSize(const std::string& bytes) {
    auto word = [&](std::size_t at) {
        return (unsigned(std::uint8_t(bytes[at])) << 24) | (unsigned(std::uint8_t(bytes[at + 1])) << 16) |
               (unsigned(std::uint8_t(bytes[at + 2])) << 8) | unsigned(std::uint8_t(bytes[at + 3]));
    };
    return {word(16), word(20)};
}

} // namespace tarvo::test
