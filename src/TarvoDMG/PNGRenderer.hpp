#pragma once
// Internal to the module: the drawing callbacks use QtGui, which the module links privately.

#include <cstdint>
#include <functional>
#include <vector>

class QPainter;

namespace tarvo {

/// Renders a picture drawn in points into a PNG at twice the size in pixels, declared at 144
/// pixels per inch, so that it has its point size on screen and stays sharp on Retina displays.
class PNGRenderer {
public:
    /// The largest width or height it draws, in points.
    static constexpr double maximumPointSize = 16384;

    /// The painter is scaled by two: draw in points, origin top left. Needs a QGuiApplication
    /// (fonts); fails with ImageCreatorError without one or when encoding fails.
    static std::vector<std::uint8_t> render(const std::function<void(QPainter&)>& draw, double width,
                                            double height);
};

} // namespace tarvo
