#pragma once

#include "Platform/Error.hpp"

#include <cstdint>
#include <string>

namespace tarvo {

/// A failure that the service client derives from the service's answer, or its one local
/// failure: a file to upload that cannot be read. what() is the text shown to the user.
class APIError : public Error {
public:
    enum class Kind {
        badRequest,
        unauthorized,
        forbidden,
        notFound,
        clientError,
        serverError,
        decodingError,
        noResponse
    };

    static APIError badRequest(std::string message) { return {Kind::badRequest, 0, std::move(message)}; }
    static APIError unauthorized(std::string message) { return {Kind::unauthorized, 0, std::move(message)}; }
    static APIError forbidden(std::string message) { return {Kind::forbidden, 0, std::move(message)}; }
    static APIError notFound(std::string message) { return {Kind::notFound, 0, std::move(message)}; }
    static APIError clientError(std::int64_t code, std::string message) {
        return {Kind::clientError, code, std::move(message)};
    }
    static APIError serverError(std::int64_t code) { return {Kind::serverError, code, {}}; }
    static APIError decodingError() { return {Kind::decodingError, 0, {}}; }
    static APIError noResponse() { return {Kind::noResponse, 0, {}}; }

    Kind kind() const { return kind_; }
    /// The HTTP status of clientError and serverError; 0 for the other cases.
    std::int64_t code() const { return code_; }
    /// The message of the four status cases and clientError; empty for the others.
    const std::string& message() const { return message_; }

private:
    APIError(Kind kind, std::int64_t code, std::string message);

    Kind kind_;
    std::int64_t code_;
    std::string message_;
};

} // namespace tarvo
