#include "TarvoCore/S3/S3Error.hpp"

namespace tarvo {

namespace {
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
    : Error(describe(code, message, status)), code_(std::move(code)), message_(std::move(message)), status_(status) {}

} // namespace tarvo
