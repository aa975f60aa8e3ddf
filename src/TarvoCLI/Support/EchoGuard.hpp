#pragma once

namespace tarvo {

/// Switches a terminal's echo off for as long as it lives, so a typed secret never shows.
/// The terminal is put back when the guard goes and also when SIGINT, SIGTERM, SIGHUP or
/// SIGQUIT arrive while it is active: the handler restores the settings and then lets the signal
/// take its usual course. SIGTSTP (Ctrl-Z) puts it back while the program is stopped and
/// switches echo off again when it continues. A descriptor that is no terminal is left alone.
class EchoGuard {
public:
    explicit EchoGuard(int descriptor);
    ~EchoGuard();
    EchoGuard(const EchoGuard&) = delete;
    EchoGuard& operator=(const EchoGuard&) = delete;

    /// Whether echo was switched off (false for a pipe or a file).
    bool active() const { return active_; }

private:
    bool active_ = false;
};

} // namespace tarvo
