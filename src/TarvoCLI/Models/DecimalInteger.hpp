#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvo {

/// A whole number as people type it: one optional "+" or "-", then one or more ASCII digits and
/// nothing else (no spaces, no fraction, no other base; leading zeros are still decimal), within
/// the signed 64-bit range. Absent for anything else.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

} // namespace tarvo
