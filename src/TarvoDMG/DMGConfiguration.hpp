#pragma once

#include "Platform/Json.hpp"
#include "Platform/Url.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo {

/// A width and height in points or pixels.
struct SizeF {
    double width = 0;
    double height = 0;
    friend bool operator==(const SizeF&, const SizeF&) = default;
};

/// The look of a drag-to-install disk image: volume name and icon, the Finder window's size and
/// place, icon and label sizes, where the app and the Applications link stand, and an optional
/// custom background picture. No field is validated.
struct DMGConfiguration {
    std::optional<std::string> volumeName;
    std::optional<Url> volumeIcon;
    std::int64_t windowWidth = 600;
    std::int64_t windowHeight = 400;
    std::int64_t windowX = 200;
    std::int64_t windowY = 120;
    std::int64_t iconSize = 100;
    std::int64_t textSize = 12;
    std::int64_t appIconX = 150;
    std::int64_t appIconY = 174;
    std::int64_t applicationsLinkX = 450;
    std::int64_t applicationsLinkY = 174;
    std::optional<Url> backgroundImage;

    /// The standard configuration: a 600 x 400 point window at (200, 120) with 100 point icons.
    static DMGConfiguration defaultConfiguration() { return {}; }

    /// The window's content size in points.
    SizeF windowPointSize() const { return {double(windowWidth), double(windowHeight)}; }

    /// Every integer is required; the optional members may be missing or null.
    static DMGConfiguration fromJson(const Json& json);

    friend bool operator==(const DMGConfiguration&, const DMGConfiguration&) = default;
};

void to_json(Json& json, const DMGConfiguration& configuration);

} // namespace tarvo
