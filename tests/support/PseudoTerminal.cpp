#include "support/PseudoTerminal.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvo::test {

PseudoTerminal::PseudoTerminal(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& setEnvironment,
                               const std::optional<std::filesystem::path>& workingDirectory) {
    pid_ = forkpty(&controller_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
        for (const auto& [name, value] : setEnvironment)
            setenv(name.c_str(), value.c_str(), 1);
        if (workingDirectory && chdir(workingDirectory->c_str()) != 0)
            _exit(126);
        std::vector<char*> arguments;
        for (const auto& argument : argv)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        execvp(arguments[0], arguments.data());
        _exit(127);
    }
}

PseudoTerminal::~PseudoTerminal() {
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (controller_ >= 0)
        close(controller_);
}

bool PseudoTerminal::pump(std::chrono::milliseconds timeout) {
    pollfd descriptor{controller_, POLLIN, 0};
    if (poll(&descriptor, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    char buffer[4096];
    const ssize_t count = read(controller_, buffer, sizeof buffer);
    if (count <= 0)
        return false; // EIO once the program has closed its side
    screen_.append(buffer, static_cast<std::size_t>(count));
    return true;
}

bool PseudoTerminal::reaped() {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return false;
    while (pump(std::chrono::milliseconds(50))) {
    }
    ended_ = true;
    if (WIFEXITED(status))
        exitCode_ = WEXITSTATUS(status);
    return true;
}

bool PseudoTerminal::waitFor(const std::string& needle, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (screen_.find(needle) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (!pump(std::min(left, std::chrono::milliseconds(200))) && reaped())
            return screen_.find(needle) != std::string::npos;
    }
    return true;
}

void PseudoTerminal::type(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(controller_, text.data() + written, text.size() - written);
        if (count <= 0)
            return;
        written += static_cast<std::size_t>(count);
    }
}

std::optional<int> PseudoTerminal::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended_) {
        while (pump(std::chrono::milliseconds(50))) {
        }
        if (reaped())
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            ended_ = true;
            return std::nullopt;
        }
    }
    return exitCode_;
}

} // namespace tarvo::test
