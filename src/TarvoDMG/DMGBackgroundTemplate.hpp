#pragma once

#include "TarvoDMG/DMGConfiguration.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// A blueprint of the disk-image window for designers of custom backgrounds: a measuring grid,
/// dashed outlines and label zones where Finder puts the icons, their coordinates, an arrow and
/// a note with the size to export.
class DMGBackgroundTemplate {
public:
    /// Where an icon goes, in window points (origin top left).
    struct Placeholder {
        double centerX = 0, centerY = 0;
        double size = 0;         // the outline's edge
        double cornerRadius = 0; // of the outline
        double labelCenterY = 0; // where Finder writes the icon's name
        std::optional<std::string> label;
        std::string coordinates; // "center 150, 174 · 100 × 100 pt"
        double coordinatesCenterY = 0;
    };

    struct Layout {
        std::vector<double> verticalLines;   // x of each grid line
        std::vector<double> horizontalLines; // y of each grid line
        Placeholder app;
        Placeholder applications;
        double arrowX = 0, arrowY = 0;
        std::vector<std::string> note;
    };

    static Layout layout(const DMGConfiguration& configuration);

    /// The blueprint as PNG bytes, 2 x windowWidth by 2 x windowHeight pixels declared at 144
    /// pixels per inch. Fails with ImageCreatorError. Needs a QGuiApplication.
    static std::vector<std::uint8_t> create(const DMGConfiguration& configuration);
};

} // namespace tarvo
