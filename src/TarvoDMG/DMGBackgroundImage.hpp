#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo {

/// The default disk-image background: a light gradient, a large arrow from the app towards
/// Applications, the instruction to drag the app there and, when asked, a "Built with" line.
class DMGBackgroundImage {
public:
    static constexpr double imageWidth = 600.0;
    static constexpr double imageHeight = 400.0;

    /// Renders the picture at twice the point size and writes it as
    /// "background-<UUID>.png" in the temporary folder; the caller owns the file. Fails with
    /// ImageCreatorError or the file system's error. Needs a QGuiApplication.
    static std::filesystem::path create(double width, double height, const std::optional<std::string>& name,
                                        bool watermark);

    /// The drag instruction's text.
    static std::string instruction(const std::optional<std::string>& name);
    /// The watermark line's text: "Built with " and the service's domain name.
    static std::string watermarkText();
};

} // namespace tarvo
