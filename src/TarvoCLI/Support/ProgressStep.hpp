#pragma once

#include <atomic>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tarvo {

/// One running step of Terminal::progress. On a terminal that redraws (`terminal` is its
/// descriptor) a spinner turns beside the message until the step finishes, on one row cut to the
/// terminal's width; elsewhere the message is one plain line and the outcome another.
class ProgressStep {
public:
    ProgressStep(std::ostream& output, std::optional<int> terminal, bool color, std::string message);
    ~ProgressStep();
    ProgressStep(const ProgressStep&) = delete;
    ProgressStep& operator=(const ProgressStep&) = delete;

    /// Replaces the running message.
    void setMessage(std::string message);
    /// Stops the spinner and shows the outcome; later calls do nothing.
    void finish(bool succeeded, const std::string& message);

    /// Writes `line` and a line feed to `stream` from any thread. While a spinner turns on a
    /// terminal, its row is cleared first and drawn again below the line, so that the line never
    /// lands inside the spinner's row.
    static void interject(std::ostream& stream, const std::string& line);

private:
    void spin();
    void drawLocked();
    void leaveTerminal();

    std::ostream& output_;
    bool isTerminal_;
    int descriptor_;
    bool color_;
    std::string message_;
    std::mutex mutex_;
    std::atomic<bool> running_{true};
    std::size_t frame_ = 0;
    // The spinner only redraws this one line; the command's own work stays on its thread.
    std::thread spinner_;
};

} // namespace tarvo
