#pragma once

#include "support/StandIns.hpp"

#include <string>
#include <vector>

namespace tarvo::test {

/// A stand-in answer whose streams are not UTF-8, so that the launcher collects neither of them.
/// Needs the acting stand-in.
inline StandInAnswer uncollectedAnswer(std::vector<std::string> whenArgs, int exitCode) {
    StandInAnswer answer{.whenArgs = std::move(whenArgs), .exitCode = exitCode};
    answer.extra = {{"stdoutBase64", "/w=="}, {"stderrBase64", "/w=="}};
    return answer;
}

/// One way a failing tool answers, and the message an operation makes of it.
struct MessageCase {
    const char* name;
    std::optional<std::string> out; // absent: not collected
    std::optional<std::string> err;
    std::string message;
};

/// A failing answer (exit code 1) with the case's streams; an absent stream is written as bytes
/// that are not UTF-8. Needs the acting stand-in.
inline StandInAnswer failingAnswer(const MessageCase& c) {
    StandInAnswer answer{.out = c.out.value_or(""), .err = c.err.value_or(""), .exitCode = 1};
    if (!c.out)
        answer.extra["stdoutBase64"] = "/w==";
    if (!c.err)
        answer.extra["stderrBase64"] = "/w==";
    return answer;
}

} // namespace tarvo::test
