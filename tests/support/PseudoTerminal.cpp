/*
 * Runs a program on a new pseudo-terminal and keeps the master side, through which the test reads
 * the screen and types. All reading goes through pump(), which appends to screen_, and the waiting
 * methods call it in short turns so that the child's output keeps flowing. Once wait() has reaped
 * the child it stores the exit code, which also tells the destructor that there is nothing left to
 * kill.
 */
#include "support/PseudoTerminal.hpp"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace tarvo::test {

PseudoTerminalChild::PseudoTerminalChild(const std::vector<std::string>& argv, const ChildOptions& options,
                                         const std::optional<std::filesystem::path>& outputFile,
                                         unsigned short columns) {
    // Everything the child needs is made before the fork: the parent has threads, so the child
    // may only call async-signal-safe functions until it runs the program.
    std::vector<char*> args;
    // These pointers lead into the caller's strings, and those in `envp` into `environment`, so
    // neither may change before execve.
    for (const auto& argument : argv)
        args.push_back(const_cast<char*>(argument.c_str()));
    args.push_back(nullptr);
    auto environment = mergedEnvironment(options);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string output = outputFile ? outputFile->string() : std::string();
    std::string folder = options.workingDirectory ? options.workingDirectory->string() : std::string();

    winsize size{.ws_row = 24, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0)
        throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        // Failures of the set-up end with 126 and a failed execve with 127, as in a shell. _exit
        // skips the exit handlers and stdio buffers copied from the parent.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        // Just descriptor 1 moves to the file; input and standard error stay on the terminal.
        if (!output.empty()) {
            int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::dup2(fd, 1) < 0)
                ::_exit(126);
            ::close(fd);
        }
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
}

PseudoTerminalChild::~PseudoTerminalChild() {
    // A reaped child is left alone, as its pid may belong to another process by now. The child is
    // signalled by pid as well as by group, because right after the fork its own group may not
    // exist yet.
    if (!exitCode_ && pid_ > 0) {
        ::kill(-pid_, SIGKILL); // forkpty made the child the leader of its own session
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
        ::close(master_);
}

PseudoTerminalChild::Read PseudoTerminalChild::pump(std::chrono::milliseconds timeout) {
    pollfd entry{.fd = master_, .events = POLLIN, .revents = 0};
    // A time-out and a failed poll, such as one interrupted by a signal, both count as nothing
    // read.
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
        return Read::nothing;
    char buffer[4096];
    auto count = ::read(master_, buffer, sizeof buffer);
    if (count <= 0)
        return Read::closed; // EIO: the child's side of the terminal is closed
    screen_.append(buffer, static_cast<std::size_t>(count));
    return Read::data;
}

bool PseudoTerminalChild::waitFor(const std::string& needle, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The search covers the whole screen since the start, so text shown before the call matches at
    // once.
    while (screen_.find(needle) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0 || pump(std::min(left, std::chrono::milliseconds(100))) == Read::closed)
            return screen_.find(needle) != std::string::npos;
    }
    return true;
}

bool PseudoTerminalChild::waitForEchoOff(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        termios settings{};
        // On Linux the master side reports the terminal's settings.
        if (::tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) == 0)
            return true;
        // Output that arrives meanwhile is kept in screen_, where a later waitFor() can find it.
        if (pump(std::chrono::milliseconds(20)) == Read::closed)
            return false;
    }
    return false;
}

void PseudoTerminalChild::type(const std::string& text) {
    // The text goes out as given, with no newline added: a program that reads by lines needs one
    // in `text`.
    if (::write(master_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("writing to the terminal failed");
}

std::optional<int> PseudoTerminalChild::wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // A second call returns the stored code at once; waitpid could not report the same child
    // again.
    while (!exitCode_) {
        // Reading comes before the check for the end, because a child that fills the terminal's
        // buffer would block and never exit.
        pump(std::chrono::milliseconds(50));
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            while (pump(std::chrono::milliseconds(50)) == Read::data)
                ; // what is still in the terminal's buffer
            // An exit with 3 gives 3, and a death by SIGKILL (9) gives 128 + 9 = 137, as a shell
            // reports it.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // Checked after a full round, so even a time-out of zero tries once.
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
    }
    return exitCode_;
}

} // namespace tarvo::test
