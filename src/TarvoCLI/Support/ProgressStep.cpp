#include "TarvoCLI/Support/ProgressStep.hpp"

#include "Platform/InterruptCleanup.hpp"
#include "Platform/Unicode.hpp"
#include "TarvoCLI/Support/TerminalText.hpp"

#include <chrono>
#include <ostream>

namespace tarvo {

namespace {

constexpr const char* frames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr std::size_t frameCount = sizeof(frames) / sizeof(frames[0]);

// The step whose spinner turns on the terminal now, if any; at most one runs at a time.
std::mutex activeMutex;
ProgressStep* active = nullptr;

} // namespace

ProgressStep::ProgressStep(std::ostream& output, std::optional<int> terminal, bool color, std::string message)
    : output_(output), isTerminal_(terminal.has_value()), descriptor_(terminal.value_or(-1)), color_(color),
      message_(std::move(message)) {
    if (!isTerminal_) {
        output_ << "- " << message_ << '\n' << std::flush;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        drawLocked();
    }
    // The spinner thread keeps the interruption signals blocked, so that their handler runs on
    // the thread that starts children (see InterruptionBlock).
    const interruptCleanup::InterruptionBlock block;
    spinner_ = std::thread([this] { spin(); });
    std::lock_guard guard(activeMutex);
    active = this;
}

void ProgressStep::leaveTerminal() {
    std::lock_guard guard(activeMutex);
    if (active == this)
        active = nullptr;
}

ProgressStep::~ProgressStep() {
    leaveTerminal();
    running_ = false;
    if (spinner_.joinable())
        spinner_.join();
}

void ProgressStep::setMessage(std::string message) {
    std::lock_guard lock(mutex_);
    message_ = std::move(message);
    if (!running_)
        return;
    if (isTerminal_)
        drawLocked();
    else
        output_ << "- " << message_ << '\n' << std::flush;
}

void ProgressStep::finish(bool succeeded, const std::string& message) {
    leaveTerminal();
    if (!running_.exchange(false))
        return;
    if (spinner_.joinable())
        spinner_.join();
    std::lock_guard lock(mutex_);
    TerminalText line = succeeded ? success("✔") : danger("✖");
    line << " " << (succeeded ? TerminalText(message) : danger(message));
    if (isTerminal_)
        output_ << "\r\x1b[2K";
    output_ << line.render(color_) << '\n' << std::flush;
}

void ProgressStep::interject(std::ostream& stream, const std::string& line) {
    std::lock_guard guard(activeMutex);
    if (active == nullptr) {
        stream << line << '\n' << std::flush;
        return;
    }
    std::lock_guard lock(active->mutex_);
    active->output_ << "\r\x1b[2K" << std::flush;
    stream << line << '\n' << std::flush;
    active->drawLocked();
}

void ProgressStep::spin() {
    while (running_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        std::lock_guard lock(mutex_);
        if (!running_)
            break;
        frame_ = (frame_ + 1) % frameCount;
        drawLocked();
    }
}

void ProgressStep::drawLocked() {
    // A line that wrapped could not be redrawn in place: the message is cut to the row, with
    // the last column left free so the cursor never moves to the next row.
    const std::size_t room = terminalColumns(descriptor_) - 1;
    std::string shown = message_;
    if (room < 3) {
        shown.clear();
    } else if (displayWidth(shown) > room - 2) {
        shown = prefixFittingWidth(shown, room - 3) + "…";
    }
    output_ << "\r\x1b[2K" << primary(frames[frame_]).render(color_) << " " << shown << std::flush;
}

} // namespace tarvo
