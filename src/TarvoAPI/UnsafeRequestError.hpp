#pragma once

#include "Platform/Error.hpp"

#include <string>

namespace tarvo {

/// A request that the service client refuses to send because it would expose the bearer token:
/// the service address is not https (plain http is allowed only to this computer), or the token
/// holds characters that cannot travel in a header.
class UnsafeRequestError : public Error {
public:
    enum class Kind { insecureServiceAddress, malformedToken };

    static UnsafeRequestError insecureServiceAddress(const std::string& address);
    static UnsafeRequestError malformedToken();

    Kind kind() const { return kind_; }

private:
    UnsafeRequestError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}

    Kind kind_;
};

} // namespace tarvo
