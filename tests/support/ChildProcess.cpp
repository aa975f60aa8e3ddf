/*
 * Starts child processes for tests, feeds their input, collects their output and reports how they
 * ended. One path runs a child to its end under a time limit; the other keeps it in the
 * background, where a test can wait for a line, send a signal or wait for the exit. Both read
 * through drain, which marks a finished stream by setting its descriptor to -1, and both collect
 * the exit status through reap. Each child leads its own process group, so signals sent to the
 * negative pid also reach the processes it starts. A separate helper forks copies of the test
 * process itself.
 */
#include "support/ChildProcess.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarvo::test {

namespace {

using Clock = std::chrono::steady_clock;

// The parent's ends of the three pipes, with the child's pid. Whoever receives this has to close
// the descriptors and reap the pid.
struct Spawned {
    int pid;
    int in;
    int out;
    int err;
};

Spawned spawn(const std::vector<std::string>& argv, const ChildOptions& options) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the started program; the copies that dup2 puts on
    // 0, 1 and 2 do not carry the flag. A child that inherited the write end of its own input
    // would never see that input end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (options.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Zero makes the child the leader of a new group whose id is its own pid, which is what the
    // kill calls on -pid rely on.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals survive an exec. Clearing the mask and restoring the defaults
    // keeps the child from inheriting, for example, the ignored SIGPIPE that writeAll sets in this
    // process.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The pointers in envp refer to these strings, so the vector has to live until the spawn call
    // has returned.
    std::vector<std::string> environment = mergedEnvironment(options);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // Returns the error number itself instead of setting errno, hence strerror(status) below.
    int status = ::posix_spawnp(&pid, argv.at(0).c_str(), &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (status != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("cannot start " + argv.at(0) + ": " + std::strerror(status));
    }
    // The child's ends are closed in the parent by now. If the parent kept a write end of the
    // output pipes, reading them would never reach the end.
    return {pid, in[1], out[0], err[0]};
}

void writeAll(int fd, const std::string& data) {
    // The children these tests start read their input whole, or not at all; a broken pipe
    // only means the child did not want it.
    std::signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // With SIGPIPE ignored, a closed reader shows up here as a failed write and ends the loop
        // quietly.
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
}

// With block false, a child that is still running gives a result with neither exitCode nor signal
// set; BackgroundChild::wait tells the two cases apart by that.
ChildResult reap(int pid, bool block) {
    int status = 0;
    ChildResult result;
    pid_t got;
    do {
        got = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid) {
        if (WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
    }
    return result;
}

// Reads what is ready from the open descriptors within the time left; closes those at end.
void drain(int& out, int& err, std::string& outText, std::string& errText, int waitMs) {
    pollfd fds[2];
    int count = 0;
    if (out >= 0)
        fds[count++] = {out, POLLIN, 0};
    if (err >= 0)
        fds[count++] = {err, POLLIN, 0};
    if (count == 0)
        return;
    // A timeout and an interrupted poll both return without reading; the callers loop and check
    // their own deadline.
    int ready = ::poll(fds, count, waitMs);
    if (ready <= 0)
        return;
    for (int i = 0; i < count; ++i) {
        // Any event counts, not just POLLIN: a hang-up is reported without being asked for, and
        // the read below then returns 0 and closes the stream.
        if (fds[i].revents == 0)
            continue;
        // One read per stream and call, of at most 65536 bytes. Whatever remains stays in the pipe
        // for the next call.
        char buffer[65536];
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        bool isOut = fds[i].fd == out;
        if (n > 0) {
            (isOut ? outText : errText).append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(fds[i].fd);
            (isOut ? out : err) = -1;
        }
    }
}

} // namespace

std::map<std::string, std::string> currentEnvironment() {
    std::map<std::string, std::string> values;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        // Splits at the first equals sign, so a value may contain more of them: "A=b=c" gives the
        // name A and the value "b=c".
        auto equals = text.find('=');
        if (equals != std::string::npos)
            values[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return values;
}

std::vector<std::string> mergedEnvironment(const ChildOptions& options) {
    std::map<std::string, std::string> values = currentEnvironment();
    // Removals come before additions, so a name in both lists ends up set to its new value.
    for (const auto& name : options.unsetEnvironment)
        values.erase(name);
    for (const auto& [name, value] : options.setEnvironment)
        values[name] = value;
    std::vector<std::string> result;
    for (const auto& [name, value] : values)
        result.push_back(name + "=" + value);
    return result;
}

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    Spawned child = spawn(argv, options);
    writeAll(child.in, options.input);
    if (!options.keepInputOpen)
        ::close(child.in);
    std::string out, err;
    auto deadline = Clock::now() + options.timeout;
    bool killed = false;
    // Runs until both streams have ended, which can be later than the child's own exit if a
    // process it started still holds them open.
    while (child.out >= 0 || child.err >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            ::kill(-child.pid, SIGKILL);
            killed = true;
            break;
        }
        // Waits at most 200 ms at a time and never past the deadline: with 5000 ms left it waits
        // up to 200, with 50 left up to 50.
        drain(child.out, child.err, out, err, static_cast<int>(std::min<long>(left, 200)));
    }
    if (child.out >= 0)
        ::close(child.out);
    if (child.err >= 0)
        ::close(child.err);
    ChildResult result = reap(child.pid, true);
    if (killed)
        ::kill(-child.pid, SIGKILL);
    // Closed after the child has been reaped, so a child run with keepInputOpen does not see its
    // input end while it is alive.
    if (options.keepInputOpen)
        ::close(child.in);
    result.out = std::move(out);
    result.err = std::move(err);
    return result;
}

BackgroundChild::BackgroundChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    Spawned child = spawn(argv, options);
    writeAll(child.in, options.input);
    ::close(child.in);
    pid_ = child.pid;
    outFd_ = child.out;
    errFd_ = child.err;
}

BackgroundChild::~BackgroundChild() {
    // A finished child has already been reaped and its pid may belong to another process by now,
    // so it must not be signalled. One still running is killed and then reaped, so no zombie stays
    // behind.
    if (!finished_) {
        ::kill(-pid_, SIGKILL);
        reap(pid_, true);
    }
    if (outFd_ >= 0)
        ::close(outFd_);
    if (errFd_ >= 0)
        ::close(errFd_);
}

// Returns false once both streams have ended. The first such call also waits for the child to exit
// and stores its result, without a time limit.
bool BackgroundChild::pump(std::chrono::milliseconds timeout) {
    if (outFd_ < 0 && errFd_ < 0) {
        if (!finished_) {
            ChildResult r = reap(pid_, true);
            r.out = outBuffer_;
            r.err = errBuffer_;
            finished_ = r;
        }
        return false;
    }
    // Reads both streams whichever one the caller is interested in, so the child does not stall on
    // a full pipe that nobody empties.
    drain(outFd_, errFd_, outBuffer_, errBuffer_, static_cast<int>(timeout.count()));
    return true;
}

std::optional<std::string> BackgroundChild::waitForLine(const std::string& needle,
                                                        std::chrono::milliseconds timeout, bool fromStderr) {
    auto deadline = Clock::now() + timeout;
    while (true) {
        std::string& buffer = fromStderr ? errBuffer_ : outBuffer_;
        // The offset is kept per stream between calls, so each line is looked at once and a later
        // call goes on after the line last returned. With "one\nready\n" and the needle "ready",
        // the offset moves from 0 to 4, then to 10, and "ready" is returned. Text without its
        // newline yet is left for a later round.
        size_t& scanned = fromStderr ? errScanned_ : outScanned_;
        size_t newline;
        while ((newline = buffer.find('\n', scanned)) != std::string::npos) {
            std::string line = buffer.substr(scanned, newline - scanned);
            scanned = newline + 1;
            if (line.find(needle) != std::string::npos)
                return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Gives up when time runs out or when both streams have ended, since no further line can
        // arrive then.
        if (left.count() <= 0 || !pump(std::min(left, std::chrono::milliseconds(200))))
            return std::nullopt;
    }
}

void BackgroundChild::signal(int number) {
    if (!finished_)
        ::kill(-pid_, number);
}

std::optional<ChildResult> BackgroundChild::wait(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!finished_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        // The streams can end before the process does. Reaping without blocking, every 20 ms,
        // keeps the timeout in force, whereas pump would wait here without limit.
        if (outFd_ < 0 && errFd_ < 0) {
            ChildResult r = reap(pid_, false);
            // Neither value set means that the child is still running.
            if (r.exitCode || r.signal) {
                r.out = outBuffer_;
                r.err = errBuffer_;
                finished_ = r;
                break;
            }
            ::usleep(20000);
            continue;
        }
        pump(std::min(left, std::chrono::milliseconds(200)));
    }
    // Once stored, the result is returned at once by later calls, and the pid is not waited for
    // again.
    return finished_;
}

int runInForks(int count, const std::function<void(int)>& work) {
    std::vector<pid_t> copies;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        // A failed fork ends the loop early; the copies already started are still waited for, and
        // the returned number is then below count.
        if (pid < 0)
            break;
        // The copy must not return into the test run it was forked from. It turns an exception
        // into status 1 and leaves through _exit, which skips the exit handlers and buffered
        // output inherited from the parent.
        if (pid == 0) {
            int status = 0;
            try {
                work(i);
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        copies.push_back(pid);
    }
    int succeeded = 0;
    for (pid_t pid : copies) {
        int status = 0;
        // A copy counts only if it exited with status 0; one ended by a signal does not.
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            ++succeeded;
    }
    return succeeded;
}

} // namespace tarvo::test
