#pragma once

#include "DSStore/FourCC.hpp"

#include <cstdint>
#include <optional>

namespace tarvo::dsstore {

/// A Finder window's rectangle and view style as its "fwi0" record gives them.
struct WindowBounds {
    std::int64_t top = 0;
    std::int64_t left = 0;
    std::int64_t bottom = 0;
    std::int64_t right = 0;
    std::optional<FourCC> viewStyle;

    std::int64_t width() const { return right - left; }
    std::int64_t height() const { return bottom - top; }

    friend bool operator==(const WindowBounds&, const WindowBounds&) = default;
};

} // namespace tarvo::dsstore
