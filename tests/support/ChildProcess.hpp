#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::test {

/// What a finished child did. exitCode is set when it exited, signal when a signal ended it.
struct ChildResult {
    std::optional<int> exitCode;
    std::optional<int> signal;
    std::string out;
    std::string err;
};

struct ChildOptions {
    std::map<std::string, std::string> setEnvironment; // added to (or replacing in) ours
    std::vector<std::string> unsetEnvironment;
    std::optional<std::filesystem::path> workingDirectory;
    std::string input; // written to the child's standard input, which is then closed
    /// Leaves standard input an open pipe after `input`, as a CI runner's stays: a child that
    /// waits for more input then waits until the time-out.
    bool keepInputOpen = false;
    std::chrono::milliseconds timeout{60000};
};

/// This process's environment, by name.
std::map<std::string, std::string> currentEnvironment();
/// This process's environment with the options' changes, as NAME=value entries.
std::vector<std::string> mergedEnvironment(const ChildOptions& options);

/// Runs `work(i)` for every i below `count`, each in a copy of this process made with fork, all
/// at once, and waits for them; returns how many ended with status 0 (a copy whose work throws
/// ends with 1). For several programs sharing a file.
int runInForks(int count, const std::function<void(int)>& work);

/// Runs argv[0] (a path, or a name looked up in PATH) to its end and collects both streams.
/// A child still running at the time-out is killed with its process group.
ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

/// A child left running in the background (a server, the desktop program), killed with its
/// process group when the object goes.
class BackgroundChild {
public:
    BackgroundChild(const std::vector<std::string>& argv, const ChildOptions& options = {});
    ~BackgroundChild();
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;

    /// Waits for a line on standard output (or error) that contains `needle`; returns the line,
    /// or nothing when the child ended or the time ran out first.
    std::optional<std::string> waitForLine(const std::string& needle, std::chrono::milliseconds timeout,
                                           bool fromStderr = false);
    /// Sends a signal to the child's process group.
    void signal(int number);
    /// Waits for the child to end; nothing when it is still running at the time-out.
    std::optional<ChildResult> wait(std::chrono::milliseconds timeout);
    int pid() const { return pid_; }

private:
    bool pump(std::chrono::milliseconds timeout);

    int pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string outBuffer_;
    std::string errBuffer_;
    size_t outScanned_ = 0;
    size_t errScanned_ = 0;
    std::optional<ChildResult> finished_;
};

} // namespace tarvo::test
