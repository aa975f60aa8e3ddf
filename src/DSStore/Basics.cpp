/*
 * Shifts a date's seconds from the 1970 epoch to the 1904 one and scales them to the store's
 * units.
 */
#include "DSStore/Basics.hpp"

#include <cmath>

namespace tarvo::dsstore {

std::optional<std::uint64_t> macEpochTimeUnits(Date date) {
    double seconds = unixSeconds(date) + 2082844800.0;
    if (!std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    double units = seconds * 65536.0;
    // The bound is 2^64; converting a larger double to the integer would be undefined.
    if (!std::isfinite(units) || units >= 18446744073709551616.0)
        return std::nullopt;
    return static_cast<std::uint64_t>(units);
}

} // namespace tarvo::dsstore
