#include "TarvoAPI/APIError.hpp"

#include <fmt/format.h>

namespace tarvo {

namespace {

std::string describe(APIError::Kind kind, std::int64_t code, const std::string& message) {
    using Kind = APIError::Kind;
    switch (kind) {
    case Kind::badRequest:
    case Kind::unauthorized:
    case Kind::forbidden:
    case Kind::notFound:
        return message;
    case Kind::clientError:
        return fmt::format("{} ({})", message, code);
    case Kind::serverError:
        return fmt::format("A server error with the code {} occurred.", code);
    case Kind::decodingError:
        return "There was an error when decoding the response.";
    case Kind::noResponse:
        return "The server did not respond.";
    }
    return {};
}

} // namespace

APIError::APIError(Kind kind, std::int64_t code, std::string message)
    : Error(describe(kind, code, message)), kind_(kind), code_(code), message_(std::move(message)) {}

} // namespace tarvo
