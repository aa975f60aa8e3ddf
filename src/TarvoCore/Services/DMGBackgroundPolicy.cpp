/*
 * Applies fixed orders of precedence to the values the caller passes in, keeping no state and
 * touching no file, so equal arguments give equal answers.
 */
#include "TarvoCore/Services/DMGBackgroundPolicy.hpp"

namespace tarvo {

std::optional<Url> DMGBackgroundPolicy::Outcome::customURL() const {
    if (const auto* custom = std::get_if<Custom>(&value))
        return custom->url;
    return std::nullopt;
}

DMGBackgroundPolicy::Outcome DMGBackgroundPolicy::resolve(const std::optional<Url>& requested,
                                                          const std::optional<Url>& stored, bool dmgEnabled) {
    if (!dmgEnabled)
        return {Outcome::Generated{}};
    const auto& candidate = requested ? requested : stored;
    if (candidate)
        return {Outcome::Custom{*candidate}};
    return {Outcome::Generated{}};
}

bool DMGBackgroundPolicy::watermark(std::optional<bool> requested, std::optional<bool> stored) {
    // A request of false is an answer too: false over a stored true gives false.
    return requested.value_or(stored.value_or(false));
}

} // namespace tarvo
