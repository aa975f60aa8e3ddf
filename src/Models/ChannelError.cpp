/*
 * Builds the channel-name refusals, each factory supplying its message and the one detail its kind
 * has. An unused limit is 0 and an unused name empty, so equality, which ignores the message,
 * compares consistently.
 */
#include "Models/ChannelError.hpp"

namespace tarvo {

ChannelError::ChannelError(Kind kind, std::string text, std::int64_t max, std::string name)
    : Error(std::move(text)), kind_(kind), max_(max), name_(std::move(name)) {}

ChannelError ChannelError::tooLong(std::int64_t max) {
    return ChannelError(Kind::tooLong, "Channel name must be at most " + std::to_string(max) + " characters.",
                        max, {});
}

ChannelError ChannelError::reserved(std::string name) {
    // Composed before the name is moved.
    auto text = "Channel name '" + name + "' is reserved and cannot be used.";
    return ChannelError(Kind::reserved, std::move(text), 0, std::move(name));
}

ChannelError ChannelError::invalidFormat() {
    return ChannelError(
        Kind::invalidFormat,
        "Channel name must be lowercase alphanumeric with internal hyphens (e.g. beta, nightly-build).", 0,
        {});
}

} // namespace tarvo
