#include "Platform/ProcessRun.hpp"

#include "Platform/InterruptCleanup.hpp"
#include "Platform/Process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace tarvo {

namespace {

using Stream = ProcessError::Stream;
using Clock = MonotonicClock;

// After a kill, output already in the pipes is still read for this long; a process that left
// the group may hold a pipe open for ever.
constexpr auto killGrace = std::chrono::seconds(1);
// Without a pidfd the exit of a child whose pipes are closed is noticed by polling this often.
constexpr auto exitPollInterval = std::chrono::milliseconds(10);
// poll() does not count time asleep; waking up at least this often lets the clock above decide.
constexpr auto longestWait = std::chrono::seconds(1);
constexpr std::size_t chunkSize = 65536;

void setNonBlocking(const FileDescriptor& fd) {
    int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

Termination terminationOf(int status) {
    if (WIFSIGNALED(status))
        return Termination::signalled(WTERMSIG(status));
    return Termination::exited(WEXITSTATUS(status));
}

pid_t waitRetrying(pid_t pid, int& status, int flags) {
    pid_t got;
    do {
        got = ::waitpid(pid, &status, flags);
    } while (got < 0 && errno == EINTR);
    return got;
}

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

void validate(const ProcessRequest& request, const std::string& executable) {
    if (request.executable.empty())
        throw ProcessError::invalidRequest(executable, "no executable given");
    if (holdsNul(request.executable.native()))
        throw ProcessError::invalidRequest(executable, "the path holds a NUL character");
    for (const auto& argument : request.arguments)
        if (holdsNul(argument))
            throw ProcessError::invalidRequest(executable, "an argument holds a NUL character");
    if (request.workingDirectory && holdsNul(request.workingDirectory->native()))
        throw ProcessError::invalidRequest(executable, "the working directory holds a NUL character");
    if (request.environment)
        for (const auto& [name, value] : *request.environment)
            if (name.empty() || name.find('=') != std::string::npos || holdsNul(name) || holdsNul(value))
                throw ProcessError::invalidRequest(executable,
                                                   "an environment variable has an invalid name or value");
}

// SIGPIPE is blocked on this thread while input is written, so that a child that closes its
// standard input early gives EPIPE instead of ending this process.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
    }
    ~SigpipeBlock() {
        // Take a SIGPIPE raised by our own write before unblocking, so it is not delivered now.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        timespec zero{};
        while (::sigtimedwait(&pipe, nullptr, &zero) > 0) {
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t previous_;
};

} // namespace

ProcessRun::ProcessRun(const ProcessRequest& request) : executable_(request.executable.string()) {
    validate(request, executable_);
    Pipe output = makePipe(executable_);
    Pipe error = makePipe(executable_);
    std::optional<Pipe> input;
    if (request.input) {
        input = makePipe(executable_);
        input_ = *request.input;
    }
    timeout_ = request.timeout;
    spawn(request, output, error, input);
    startedAt_ = MonotonicClock::now();
    output_ = std::move(output.read);
    error_ = std::move(error.read);
    setNonBlocking(output_);
    setNonBlocking(error_);
    if (input) {
        inputPipe_ = std::move(input->write);
        setNonBlocking(inputPipe_);
    }
    // A pidfd lets poll() see the exit; kernels without one are polled with waitpid() instead.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0)
        pidfd_ = FileDescriptor(pidfd);
}

ProcessRun::Pipe ProcessRun::makePipe(const std::string& executable) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw ProcessError::cannotStart(executable, errno);
    return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

namespace {

/// Points `target` at `fd` in a child about to exec: the copy is kept open across the exec.
bool redirect(int fd, int target) {
    if (fd == target)
        return ::fcntl(target, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

/// In the child between fork and exec, where only async-signal-safe calls may be made: sets the
/// child up and runs the program; on failure, writes errno to `report` and ends.
[[noreturn]] void becomeChild(pid_t parent, const char* path, char* const* argv, char* const* environment,
                              int input, int output, int error, const char* workingDirectory, int report) {
    int failure = 0;
    // A group of its own (its identifier is the child's pid), so that a kill reaches every tool
    // the child starts. It ends with this process should this one be killed: a tool left running
    // would go on writing into files a later run reclaims.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127); // the parent ended before the line above
    // Signals reset, so that nothing this process ignores or blocks carries over.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number)
        if (number != SIGKILL && number != SIGSTOP)
            ::sigaction(number, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int nothing = input < 0 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : input;
    if (nothing < 0 || !redirect(nothing, STDIN_FILENO) || !redirect(output, STDOUT_FILENO) ||
        !redirect(error, STDERR_FILENO) || (workingDirectory && ::chdir(workingDirectory) != 0))
        failure = errno;
    else
        ::execve(path, argv, environment);
    if (failure == 0)
        failure = errno;
    while (::write(report, &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

} // namespace

void ProcessRun::spawn(const ProcessRequest& request, Pipe& output, Pipe& error, std::optional<Pipe>& input) {
    const std::string path = std::filesystem::absolute(request.executable).string();

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : request.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> entries;
    std::vector<char*> envp;
    for (const auto& [name, value] : request.environment ? *request.environment : Process::childEnvironment())
        entries.push_back(name + "=" + value);
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char** environment = envp.data();

    // The child tells through this pipe why it could not run the program; an exec closes it.
    Pipe report = makePipe(executable_);
    const pid_t parent = ::getpid();
    const char* workingDirectory = request.workingDirectory ? request.workingDirectory->c_str() : nullptr;
    int forkError = 0;
    {
        // The child's group is recorded before an interruption can be handled, so a program
        // ended by a signal takes it along. (The child's signal mask starts as this one, with
        // the interruption signals blocked, and is cleared before the exec.)
        const interruptCleanup::InterruptionBlock block;
        // Once the run was asked to end, no new tool starts (but the clean-up's, under a shield):
        // checked with the signals held back, so no request can slip in before the fork.
        interruptCleanup::throwIfInterrupted();
        pid_ = ::fork();
        forkError = errno;
        if (pid_ == 0)
            becomeChild(parent, path.c_str(), argv.data(), environment, input ? input->read.get() : -1,
                        output.write.get(), error.write.get(), workingDirectory, report.write.get());
        if (pid_ > 0) {
            ::setpgid(pid_, pid_); // also here, so the group exists before it is recorded or killed
            interruptCleanup::addChildGroup(pid_);
        }
    }
    if (pid_ < 0) {
        pid_ = -1;
        throw ProcessError::cannotStart(executable_, forkError);
    }
    report.write.close();
    int failure = 0;
    ssize_t got;
    do {
        got = ::read(report.read.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got == sizeof failure) {
        int status = 0;
        waitRetrying(pid_, status, 0);
        interruptCleanup::removeChildGroup(pid_);
        pid_ = -1;
        throw ProcessError::cannotStart(executable_, failure);
    }
}

ProcessRun::~ProcessRun() {
    if (pid_ < 0)
        return;
    // Ended early (an exception): nothing of the group may outlive the run, and the child is
    // always reaped.
    if (!termination_ || output_ || error_)
        killGroup();
    waitForExit();
    interruptCleanup::removeChildGroup(pid_);
}

void ProcessRun::signal(int number) { ::kill(-pid_, number); }

void ProcessRun::killGroup() {
    if (killedAt_)
        return;
    ::kill(-pid_, SIGKILL);
    killedAt_ = Clock::now();
}

void ProcessRun::reapIfExited() {
    if (termination_)
        return;
    int status = 0;
    pid_t got = waitRetrying(pid_, status, WNOHANG);
    if (got == pid_) {
        termination_ = terminationOf(status);
        pidfd_.close();
    } else if (got < 0) {
        // Someone else reaped the child (SIGCHLD ignored in this process): its ending is lost.
        int error = errno;
        termination_ = Termination::signalled(SIGKILL);
        pidfd_.close();
        throw ProcessError::cannotCollect(executable_, error);
    }
}

void ProcessRun::waitForExit() {
    if (termination_)
        return;
    int status = 0;
    pid_t got = waitRetrying(pid_, status, 0);
    termination_ = got == pid_ ? terminationOf(status) : Termination::signalled(SIGKILL);
    pidfd_.close();
}

void ProcessRun::readFrom(FileDescriptor& fd, Stream stream, OutputSink& sink) {
    std::array<char, chunkSize> buffer;
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n > 0) {
        sink.received(stream, std::string_view(buffer.data(), static_cast<std::size_t>(n)), *this);
    } else if (n == 0) {
        fd.close();
        sink.ended(stream, *this);
    } else if (errno != EINTR && errno != EAGAIN) {
        throw ProcessError::cannotCollect(executable_, errno);
    }
}

void ProcessRun::writeInput() {
    std::size_t left = input_.size() - inputWritten_;
    if (left > 0) {
        ssize_t n = ::write(inputPipe_.get(), input_.data() + inputWritten_, std::min(left, chunkSize));
        if (n > 0) {
            inputWritten_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EPIPE) {
            inputWritten_ = input_.size(); // the child closed its standard input: it wants no more
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            throw ProcessError::cannotCollect(executable_, errno);
        }
    }
    if (inputWritten_ == input_.size())
        inputPipe_.close();
}

Termination ProcessRun::run(OutputSink& sink) {
    std::optional<SigpipeBlock> sigpipe;
    if (inputPipe_)
        sigpipe.emplace();
    if (input_.empty())
        inputPipe_.close();

    std::optional<Clock::time_point> deadline;
    if (timeout_)
        deadline = startedAt_ + *timeout_;
    std::optional<Clock::time_point> nextTick;
    if (auto first = sink.firstTick())
        nextTick = startedAt_ + *first;

    for (;;) {
        reapIfExited();
        const bool outputOpen = output_ || error_;
        if (!outputOpen && termination_)
            break;
        const auto now = Clock::now();
        if (!killedAt_ && deadline && now >= *deadline) {
            timedOut_ = true;
            killGroup();
        }
        if (!killedAt_ && outputOpen && nextTick && now >= *nextTick) {
            // No `continue`: a tick that asks for no delay must not starve the pipes.
            if (auto next = sink.tick(*this))
                nextTick = Clock::now() + *next;
            else
                nextTick.reset();
        }
        if (killedAt_) {
            inputPipe_.close();
            if (outputOpen && now >= *killedAt_ + killGrace) {
                output_.close();
                error_.close();
                continue;
            }
        }

        std::optional<Clock::time_point> wake;
        auto earliest = [&](std::optional<Clock::time_point> candidate) {
            if (candidate && (!wake || *candidate < *wake))
                wake = candidate;
        };
        if (!killedAt_) {
            earliest(deadline);
            if (outputOpen)
                earliest(nextTick);
        } else if (outputOpen) {
            earliest(*killedAt_ + killGrace);
        }
        if (!termination_ && !pidfd_ && !outputOpen)
            earliest(now + exitPollInterval);
        if (!termination_ && !outputOpen && !wake && killedAt_) {
            waitForExit(); // SIGKILL has been sent: the wait is short
            continue;
        }

        int timeoutMs = -1;
        if (wake) {
            auto left = std::clamp<Clock::duration>(*wake - now, Clock::duration::zero(), longestWait);
            timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }

        std::array<pollfd, 4> fds{};
        std::size_t count = 0;
        auto watch = [&](const FileDescriptor& fd, short events) -> pollfd* {
            if (!fd)
                return nullptr;
            fds[count] = {fd.get(), events, 0};
            return &fds[count++];
        };
        pollfd* outputFd = watch(output_, POLLIN);
        pollfd* errorFd = watch(error_, POLLIN);
        pollfd* inputFd = watch(inputPipe_, POLLOUT);
        pollfd* exitFd = termination_ ? nullptr : watch(pidfd_, POLLIN);

        int ready = ::poll(fds.data(), count, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw ProcessError::cannotCollect(executable_, errno);
        }
        if (ready == 0)
            continue;
        if (inputFd && inputFd->revents)
            writeInput();
        if (outputFd && outputFd->revents)
            readFrom(output_, Stream::standardOutput, sink);
        if (errorFd && errorFd->revents)
            readFrom(error_, Stream::standardError, sink);
        if (exitFd && exitFd->revents)
            reapIfExited();
    }
    if (timedOut_)
        throw ProcessError::timedOut(executable_, *timeout_);
    return *termination_;
}

} // namespace tarvo
