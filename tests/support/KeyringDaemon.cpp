/*
 * Looks up which process holds the secrets name on the session bus by running dbus-send, then
 * stops or replaces that process. Both uses rest on this lookup, where 0 means that no owner was
 * found.
 */
#include "support/KeyringDaemon.hpp"

#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace tarvo::test {

pid_t secretServiceProcess() {
    const ChildResult found = runChild(
        {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
         "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.freedesktop.secrets"});
    const auto at = found.out.find("uint32 ");
    if (found.exitCode != 0 || at == std::string::npos)
        return 0;
    // A reply holding `uint32 4711` gives 4711: `at + 7` skips the type and its space, and stol
    // stops at the first character that is no digit.
    return static_cast<pid_t>(std::stol(found.out.substr(at + 7)));
}

StoppedKeyring::StoppedKeyring() : pid_(secretServiceProcess()) {
    // The sign is tested first because kill with pid 0 would signal the caller's own process group
    // and stop the test itself.
    if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0)
        ADD_FAILURE() << "no keyring daemon to stop";
}

StoppedKeyring::~StoppedKeyring() {
    if (pid_ > 0)
        ::kill(pid_, SIGCONT);
}

bool replaceKeyring() {
    // Taken before the start, so that the old daemon, should it still hold the name, is not
    // mistaken for the new one.
    const pid_t before = secretServiceProcess();
    const ChildResult started = runChild(
        {"gnome-keyring-daemon", "--replace", "--unlock", "--components=secrets"}, {.input = "tarvo-test"});
    if (started.exitCode != 0)
        return false;
    for (int tries = 0; tries < 200; ++tries) {
        const pid_t now = secretServiceProcess();
        if (now > 0 && now != before)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace tarvo::test
