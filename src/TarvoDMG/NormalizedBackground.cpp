#include "TarvoDMG/NormalizedBackground.hpp"

#include <cstdint>

namespace tarvo {

namespace {

std::string whole(double value) { return std::to_string(std::int64_t(value)); }

} // namespace

std::optional<std::string> NormalizedBackground::retinaWarning(SizeF window) const {
    if (pixelSize.width >= 2 * window.width)
        return std::nullopt;
    return "The background is " + whole(pixelSize.width) + "x" + whole(pixelSize.height) +
           " px and will look soft on Retina displays. Export at " + whole(2 * window.width) + "x" +
           whole(2 * window.height) + " for full sharpness.";
}

} // namespace tarvo
