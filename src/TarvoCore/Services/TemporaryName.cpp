#include "TarvoCore/Services/TemporaryName.hpp"

#include "Platform/Error.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>

namespace tarvo {

std::string newUuidText() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw Error("No random bytes are available");
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += fmt::format("{:02X}", bytes[i]);
    }
    return text;
}

std::filesystem::path newTemporaryPath(const std::string& suffix) {
    return std::filesystem::temp_directory_path() / (newUuidText() + suffix);
}

} // namespace tarvo
