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

void restoreTerminal() {
    if (terminalSaved)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

/// Ends the program as the signal would have ended it without us.
[[noreturn]] void endBySignal(int number) {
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

void onInterruption(int number) {
    // Children would go on without us; they end now, and the run sees their failure.
    interruptCleanup::killChildGroups();
    if (interruptCleanup::requestedInterruption() == 0) {
        interruptCleanup::requestInterruption(number);
        return;
    }
    // A second signal: the clean-up is taking too long for the user. A step that could not be
    // settled says what it may leave behind.
    interruptCleanup::ForcedExitNote::writeCurrent();
    TemporaryDirectory::removeAfterSignal();
    restoreTerminal();
    endBySignal(number);
}

} // namespace

void installInterruptHandling() {
    terminalSaved = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    struct sigaction action = {};
    action.sa_handler = onInterruption;
    // A second signal waits until the first one's handler is done. No SA_RESTART: a blocking
    // read returns, so the code waiting in it sees the request to end.
    action.sa_mask = interruptCleanup::interruptionSignals();
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

void finishInterruptedRun() {
    const int number = interruptCleanup::requestedInterruption();
    if (number == 0)
        return;
    TemporaryDirectory::removeNow();
    restoreTerminal();
    endBySignal(number);
}

} // namespace tarvo
