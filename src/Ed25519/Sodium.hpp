#pragma once

// libsodium start-up and Base64 for this module. Kept private here until the platform layer
// offers them.

#include <cstdint>
#include <span>
#include <string>

namespace tarvo {

/// Starts libsodium once for the process; throws tarvo::Error when it cannot.
void ensureSodium();

/// Standard padded Base64 without line breaks.
std::string sodiumBase64(std::span<const std::uint8_t> bytes);

} // namespace tarvo
