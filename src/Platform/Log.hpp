#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace tarvo {

/// A log channel for one area ("api", "codesign", ...). Lines go to standard error when the
/// environment variable TARVO_LOG is set and nowhere otherwise. Never pass a secret.
class Log {
public:
    explicit Log(std::string category);

    /// Whether lines are written anywhere: TARVO_LOG is set, or a sink is installed.
    static bool enabled();

    /// Receives every line instead of standard error while installed (tests read log lines
    /// through it). Pass nothing to remove it.
    using Sink = std::function<void(std::string_view category, std::string_view level, std::string_view message)>;
    static void setSink(Sink sink);

    void info(std::string_view message) const { write("info", message); }
    void error(std::string_view message) const { write("error", message); }

    template <typename... Args> void info(fmt::format_string<Args...> format, Args&&... args) const {
        if (enabled())
            write("info", fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args> void error(fmt::format_string<Args...> format, Args&&... args) const {
        if (enabled())
            write("error", fmt::format(format, std::forward<Args>(args)...));
    }

private:
    void write(std::string_view level, std::string_view message) const;

    std::string category_;
};

} // namespace tarvo
