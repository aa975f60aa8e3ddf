#include "TarvoCore/S3/S3Error.hpp"

#include "Platform/Utf8.hpp"

namespace tarvo {

namespace {

/// The most of a server's code or message that an error keeps: an error document holds a word
/// and a sentence, and one of megabytes would otherwise reach the terminal and JSON output whole.
constexpr std::size_t maxMessageBytes = 4096;
constexpr std::size_t maxCodeBytes = 256;

std::string describe(const std::string& code, const std::string& message, int status) {
    if (status == 0)
        return message;
    std::string text = code.empty() ? "HTTP " + std::to_string(status) : code;
    if (!message.empty())
        text += ": " + message;
    if (!code.empty())
        text += " (HTTP " + std::to_string(status) + ")";
    return text;
}
} // namespace

S3Error::S3Error(std::string code, std::string message, int status)
    : Error(describe(utf8::shortened(code, maxCodeBytes), utf8::shortened(message, maxMessageBytes), status)),
      code_(utf8::shortened(code, maxCodeBytes)), message_(utf8::shortened(message, maxMessageBytes)),
      status_(status) {}

} // namespace tarvo
