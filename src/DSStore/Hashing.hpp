/*
 * Hash helpers that fold the parts of a composite value into one number, starting from a seed.
 */
#pragma once

#include "DSStore/Basics.hpp"

#include <cstddef>
#include <functional>
#include <string_view>

namespace tarvo::dsstore::hashing {

// Order counts: just the seed is shifted, so swapping seed and value generally gives another
// result.
inline std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

/// Equal doubles hash alike: -0 like +0.
inline std::size_t ofDouble(double value) { return std::hash<double>()(value == 0 ? 0.0 : value); }

inline std::size_t ofBytes(const Bytes& bytes) {
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace tarvo::dsstore::hashing
