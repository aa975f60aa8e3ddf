/*
 * Converts the hosting kind to and from its text, which is also its JSON form.
 */
#include "Models/AppType.hpp"

namespace tarvo {

// Whatever is not tarvo becomes "s3", so a new kind needs its own branch here as well as in
// appTypeFromString().
std::string_view toString(AppType type) { return type == AppType::tarvo ? "tarvo" : "s3"; }

std::optional<AppType> appTypeFromString(std::string_view text) {
    if (text == "tarvo")
        return AppType::tarvo;
    if (text == "s3")
        return AppType::s3;
    return std::nullopt;
}

void to_json(Json& out, AppType type) { out = std::string(toString(type)); }

void from_json(const Json& in, AppType& type) {
    const auto text = json::readString(in);
    auto parsed = appTypeFromString(text);
    // Throwing before the assignment leaves the caller's value as it was.
    if (!parsed)
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            "Cannot initialize AppType from invalid String value " + text);
    type = *parsed;
}

} // namespace tarvo
