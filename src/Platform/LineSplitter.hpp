#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tarvo {

/// Cuts a byte stream that arrives in pieces into lines at "\n", "\r\n" and "\r". Lines are
/// passed without their break and with invalid UTF-8 replaced by U+FFFD.
class LineSplitter {
public:
    using Emit = std::function<void(std::string_view line)>;

    explicit LineSplitter(std::size_t maximumLineLength) : maximumLineLength_(maximumLineLength) {}

    /// Passes every line that `bytes` completes. Returns false, passing nothing more, as soon as
    /// the line being collected grows beyond the maximum length.
    bool feed(std::string_view bytes, const Emit& emit);
    /// Passes the last line when the stream did not end with a break.
    void finish(const Emit& emit);

private:
    std::size_t maximumLineLength_;
    std::string pending_;
    bool afterCarriageReturn_ = false;
};

} // namespace tarvo
