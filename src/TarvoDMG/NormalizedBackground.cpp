/*
 * Judges by width alone whether a picture has enough pixels for a window, and words the advice
 * when it has not.
 */
#include "TarvoDMG/NormalizedBackground.hpp"
#include "TarvoDMG/WholeNumber.hpp"

#include <cstdint>

namespace tarvo {

std::optional<std::string> NormalizedBackground::retinaWarning(SizeF window) const {
    // A 640-point window needs 1280 pixels: 1280 passes, 1279 warns.
    if (pixelSize.width >= 2 * window.width)
        return std::nullopt;
    return "The background is " + wholeNumber(pixelSize.width) + "x" + wholeNumber(pixelSize.height) +
           " px and will look soft on Retina displays. Export at " + wholeNumber(2 * window.width) + "x" +
           wholeNumber(2 * window.height) + " for full sharpness.";
}

} // namespace tarvo
