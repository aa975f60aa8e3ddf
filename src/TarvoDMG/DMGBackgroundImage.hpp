#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// The default disk-image background: a light gradient, a large arrow from the app towards
/// Applications, the instruction to drag the app there and, when asked, a "Built with" line.
class DMGBackgroundImage {
public:
    static constexpr double imageWidth = 600.0;
    static constexpr double imageHeight = 400.0;

    /// One piece of a text line, drawn in the default font at one weight and grey level.
    struct TextRun {
        enum class Weight { medium, semibold };
        std::string text;
        Weight weight = Weight::medium;
        double grey = 0; // 0 is black, 1 white
        friend bool operator==(const TextRun&, const TextRun&) = default;
    };
    using TextLine = std::vector<TextRun>;

    /// Renders the picture at twice the point size and writes it as "background-<UUID>.png" in
    /// the temporary folder. The file is handed out: it outlives the process, and the caller
    /// removes it when done. Fails with ImageCreatorError or the file system's error. Needs a
    /// QGuiApplication.
    static std::filesystem::path create(double width, double height, const std::optional<std::string>& name,
                                        bool watermark);

    /// The lines of the text block, top to bottom, exactly as create() draws them: the drag
    /// instruction and, when asked, the "Built with" line.
    static std::vector<TextLine> textLines(const std::optional<std::string>& name, bool watermark);

    /// "Built with " and the service's domain name: the watermark line, also named where the
    /// user turns it on.
    static std::string watermarkText();
};

} // namespace tarvo
