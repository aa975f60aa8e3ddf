#pragma once

#include "Platform/Json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

/// The error body that the service sends with its 4xx answers: {"message": "..."}.
struct APIResponse {
    std::string message;

    /// The body read as an error body; absent for anything else (empty, not JSON, no object,
    /// "message" missing or not a text). Never throws.
    static std::optional<APIResponse> parseFromData(std::string_view bytes);

    bool operator==(const APIResponse&) const = default;
};

void to_json(Json& out, const APIResponse& response);
void from_json(const Json& in, APIResponse& response);

} // namespace tarvo
