#pragma once

// The keyring daemon of a test's private session (see with-keyring), for tests of what the
// programs do when it stops answering or is replaced.

#include <sys/types.h>

namespace tarvo::test {

/// The process that owns the Secret Service's name on this session's bus; 0 when none does.
pid_t secretServiceProcess();

/// Stops the session's keyring daemon with SIGSTOP while it lives, so that every call to it
/// waits; resumes it when it goes.
class StoppedKeyring {
public:
    StoppedKeyring();
    ~StoppedKeyring();
    StoppedKeyring(const StoppedKeyring&) = delete;
    StoppedKeyring& operator=(const StoppedKeyring&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

/// Starts a new keyring daemon in place of the running one (--replace), with the session's login
/// keyring unlocked, and waits until it owns the Secret Service's name. Returns whether it does.
bool replaceKeyring();

} // namespace tarvo::test
