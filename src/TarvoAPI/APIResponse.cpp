/*
 * Reads and writes the service's error body, leniently from raw bytes and strictly from JSON that
 * is already parsed.
 */
#include "TarvoAPI/APIResponse.hpp"

namespace tarvo {

std::optional<APIResponse> APIResponse::parseFromData(std::string_view bytes) {
    // With exceptions off, broken input yields a discarded value, which is no object, so the next
    // check rejects it too.
    Json parsed = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object())
        return std::nullopt;
    auto message = parsed.find("message");
    if (message == parsed.end() || !message->is_string())
        return std::nullopt;
    return APIResponse{message->get<std::string>()};
}

void to_json(Json& out, const APIResponse& response) {
    out = json::ObjectWriter().set("message", response.message).take();
}

void from_json(const Json& in, APIResponse& response) {
    response.message = json::ObjectReader(in).required<std::string>("message");
}

} // namespace tarvo
