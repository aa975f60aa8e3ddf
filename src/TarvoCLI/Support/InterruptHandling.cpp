#include "TarvoCLI/Support/InterruptHandling.hpp"

#include "Platform/InterruptCleanup.hpp"
#include "Platform/TemporaryDirectory.hpp"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace tarvo {

namespace {

// Set once before the handlers are installed and only read afterwards.
bool terminalSaved = false;
struct termios savedTerminal;

void onInterruption(int number) {
    interruptCleanup::killChildGroups();
    TemporaryDirectory::removeAfterSignal();
    if (terminalSaved)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    // End as the signal would have ended the program without us.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(number, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
    ::_exit(128 + number);
}

} // namespace

void installInterruptHandling() {
    terminalSaved = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    struct sigaction action = {};
    action.sa_handler = onInterruption;
    // A second signal waits until the first one's cleanup is done.
    action.sa_mask = interruptCleanup::interruptionSignals();
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

} // namespace tarvo
