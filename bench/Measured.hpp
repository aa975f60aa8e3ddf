#pragma once

// Runs one piece of work in a forked child and reports its wall time and peak resident
// memory, so that what the benchmark itself holds (buffers, the other contender) never counts.

#include <fmt/format.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Measurement {
    double seconds = 0;
    double peakMiB = 0;
    double cpuSeconds = 0; // user and system time of all threads
    bool succeeded = false;
};

/// `work` returns the child's exit code.
inline Measurement measureInChild(const std::function<int()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
        std::_Exit(work());
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Measurement result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    result.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

/// Runs a program (looked up in PATH) with the given arguments in `directory`.
inline Measurement measureProgram(const std::vector<std::string>& argv, const std::string& directory = ".") {
    return measureInChild([&] {
        if (::chdir(directory.c_str()) != 0)
            return 127;
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        return 127;
    });
}

inline void print(const char* name, const Measurement& m) {
    fmt::print("{:<28} {:8.2f} s {:9.1f} MiB peak {:8.2f} s CPU{}\n", name, m.seconds, m.peakMiB,
               m.cpuSeconds, m.succeeded ? "" : "  FAILED");
}

} // namespace bench
