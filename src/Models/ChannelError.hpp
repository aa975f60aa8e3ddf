#pragma once

#include "Platform/Error.hpp"

#include <cstdint>
#include <string>

namespace tarvo {

/// Why a channel name was refused; what() is the text shown to the user.
class ChannelError : public Error {
public:
    enum class Kind { tooLong, reserved, invalidFormat };

    static ChannelError tooLong(std::int64_t max);
    static ChannelError reserved(std::string name);
    static ChannelError invalidFormat();

    Kind kind() const { return kind_; }
    std::int64_t max() const { return max_; }
    const std::string& name() const { return name_; }

    friend bool operator==(const ChannelError& a, const ChannelError& b) {
        return a.kind_ == b.kind_ && a.max_ == b.max_ && a.name_ == b.name_;
    }

private:
    ChannelError(Kind kind, std::string text, std::int64_t max, std::string name);

    Kind kind_;
    std::int64_t max_;
    std::string name_;
};

} // namespace tarvo
