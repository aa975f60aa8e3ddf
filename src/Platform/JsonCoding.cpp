#include "Platform/JsonCoding.hpp"

namespace tarvo::json {

Uuid Coding<Uuid>::decode(const Json& value) {
    const auto text = readString(value);
    auto parsed = Uuid::parse(text);
    if (!parsed)
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            "Attempted to decode UUID from invalid UUID string.");
    return *parsed;
}

} // namespace tarvo::json

namespace tarvo::json {

Url Coding<Url>::decode(const Json& value) {
    const auto text = readString(value);
    auto parsed = Url::parse(text);
    if (!parsed)
        throw DecodingError(DecodingError::Kind::dataCorrupted, "Invalid URL string.");
    return *parsed;
}

} // namespace tarvo::json
