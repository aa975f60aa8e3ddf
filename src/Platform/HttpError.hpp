#pragma once

#include "Platform/Error.hpp"

#include <string>

namespace tarvo {

/// A request that got no usable answer: the transport failed before a complete HTTP answer
/// arrived, or a redirect was refused. An answer with any status code is not an HttpError.
class HttpError : public Error {
public:
    enum class Kind {
        timeout,          ///< no progress for the request's time-out, or the connection took too long
        connection,       ///< name resolution, connection, or the connection broke mid-transfer
        tls,              ///< the secure connection failed (certificate not trusted, handshake)
        tooManyRedirects, ///< more redirects than the client follows
        insecureRedirect, ///< a redirect to an address the client does not follow (not https)
        unreadableBody,   ///< the file to send could not be opened or read to its full length
        invalidRequest,   ///< a malformed URL, an unsupported scheme or a header that cannot be sent
        notHttp,          ///< what the server sent back is not an HTTP answer
        responseTooLarge, ///< the answer's body is longer than the request allows
        interrupted,      ///< a signal asked the program to end (interruptCleanup)
        other,            ///< any other transport failure
    };

    HttpError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace tarvo
