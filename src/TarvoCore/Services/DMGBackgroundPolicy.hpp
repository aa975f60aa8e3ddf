#pragma once

#include "Platform/Url.hpp"

#include <optional>
#include <variant>

namespace tarvo {

/// Chooses, for one run that may build a disk image, between the user's own background picture
/// and the generated one, and whether the generated one carries the watermark.
struct DMGBackgroundPolicy {
    struct Outcome {
        struct Custom {
            Url url;
            bool operator==(const Custom&) const = default;
        };
        struct Generated {
            bool operator==(const Generated&) const = default;
        };

        std::variant<Custom, Generated> value;

        /// The picture to pass on as the package format's background; absent for the generated one.
        std::optional<Url> customURL() const;
        bool operator==(const Outcome&) const = default;
    };

    /// Without a disk image nothing custom is used. Otherwise the picture asked for in this run
    /// wins over the stored one. The URL is not examined: a picture that cannot be used fails
    /// later, when the disk image is built.
    static Outcome resolve(const std::optional<Url>& requested, const std::optional<Url>& stored,
                           bool dmgEnabled);

    /// The run's own request decides, then the stored preference; without either, no watermark.
    static bool watermark(std::optional<bool> requested, std::optional<bool> stored);
};

} // namespace tarvo
