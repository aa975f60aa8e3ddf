#include "TarvoAPI/APIError.hpp"

#include "Platform/Utf8.hpp"

#include <fmt/format.h>

namespace tarvo {

namespace {

/// The most of a service's message that an error keeps: a message is a sentence or two, and an
/// answer of megabytes would otherwise reach the terminal, the log and JSON output whole.
constexpr std::size_t maxMessageBytes = 4096;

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
    : Error(describe(kind, code, utf8::shortened(message, maxMessageBytes))), kind_(kind), code_(code),
      message_(utf8::shortened(message, maxMessageBytes)) {}

} // namespace tarvo
