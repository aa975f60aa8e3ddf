#pragma once
// Internal to the module: how sizes appear in messages and on pictures.

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace tarvo {

/// The number as a whole number, its fraction cut off. Sizes come from configurations that
/// nothing validates, so values beyond the 64-bit range are printed too, not converted.
inline std::string wholeNumber(double value) { return fmt::format("{:.0f}", std::trunc(value) + 0.0); }

} // namespace tarvo
