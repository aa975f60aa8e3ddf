/*
 * Maps the two access levels to their stored text, their display text and JSON. The scope strings
 * of a key are reduced to a level leniently, whereas decoding a level accepts only its exact raw
 * value.
 */
#include "Models/APIKeyScope.hpp"

#include <algorithm>

namespace tarvo {

APIKeyScope apiKeyScope::effective(const std::vector<std::string>& scopes) {
    // Unknown strings are ignored: {"other", "full"} gives full, while {"other"} gives release,
    // the narrower level.
    return std::find(scopes.begin(), scopes.end(), "full") != scopes.end() ? APIKeyScope::full
                                                                           : APIKeyScope::release;
}

std::optional<APIKeyScope> apiKeyScope::fromRawValue(std::string_view text) {
    if (text == "release")
        return APIKeyScope::release;
    if (text == "full")
        return APIKeyScope::full;
    return std::nullopt;
}

// These texts must stay the ones fromRawValue accepts, since to_json writes them and from_json
// reads them back.
std::string_view rawValue(APIKeyScope scope) { return scope == APIKeyScope::full ? "full" : "release"; }

std::string_view displayName(APIKeyScope scope) {
    return scope == APIKeyScope::full ? "Full access" : "Release";
}

std::string_view summary(APIKeyScope scope) {
    return scope == APIKeyScope::full ? "Full access to every endpoint, including licenses and products."
                                      : "Upload releases and read your account. Best for CI.";
}

void to_json(Json& out, APIKeyScope scope) { out = std::string(rawValue(scope)); }

void from_json(const Json& in, APIKeyScope& scope) {
    const auto text = json::readString(in);
    auto parsed = apiKeyScope::fromRawValue(text);
    if (!parsed)
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            "Cannot initialize APIKeyScope from invalid String value " + text);
    scope = *parsed;
}

} // namespace tarvo
