#pragma once

#include <cstdint>

namespace tarvo::dsstore {

/// A folder's background as its "BKGD" record gives it.
struct BackgroundType {
    enum class Kind { color, defaultBackground, picture };
    Kind kind = Kind::defaultBackground;
    /// The colour's components; only for `color`.
    std::uint16_t red = 0, green = 0, blue = 0;

    static BackgroundType color(std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
        return {Kind::color, red, green, blue};
    }
    static BackgroundType defaultBackground() { return {Kind::defaultBackground}; }
    static BackgroundType picture() { return {Kind::picture}; }

    friend bool operator==(const BackgroundType&, const BackgroundType&) = default;
};

} // namespace tarvo::dsstore
