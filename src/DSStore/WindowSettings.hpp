#pragma once

#include "DSStore/PlistValue.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo::dsstore {

/// A folder's browser window settings, from its "bwsp" property list.
struct WindowSettings {
    /// The window's frame: origin and size.
    struct WindowFrame {
        double originX = 0, originY = 0, width = 0, height = 0;

        /// Present when the text holds exactly four numbers, in the field order.
        static std::optional<WindowFrame> fromString(const std::string& text);
        /// "{{x, y}, {width, height}}", each number as "%.15g".
        std::string stringValue() const;
        friend bool operator==(const WindowFrame&, const WindowFrame&) = default;
    };

    std::optional<std::string> windowBounds;
    std::optional<double> sidebarWidth;
    std::optional<bool> showSidebar, showToolbar, showStatusBar, showPathBar;
    std::optional<std::string> viewStyle, targetURL;
    std::vector<std::string> targetPath;

    /// Present exactly when the value is a dictionary; unreadable fields stay absent.
    static std::optional<WindowSettings> fromPropertyList(const PlistValue& plistValue);
    /// A dictionary of the present fields; "TargetPath" only when the path is not empty.
    PlistValue plistValue() const;

    /// `windowBounds` read as a frame, and written back as a frame's text.
    std::optional<WindowFrame> windowBoundsValue() const;
    void setWindowBoundsValue(const std::optional<WindowFrame>& frame);

    friend bool operator==(const WindowSettings& a, const WindowSettings& b);
};

/// The numbers a frame text holds, in order (braces, commas and blanks between them).
std::vector<double> windowFrameNumbers(const std::string& text);

} // namespace tarvo::dsstore
