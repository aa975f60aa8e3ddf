#include "TarvoCLI/Support/EchoGuard.hpp"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace tarvo {

namespace {

// One prompt reads at a time; the handler needs the saved settings without locking.
int savedDescriptor = -1;
struct termios savedSettings;
struct termios quietSettings;
// The signals that end the program (SIGQUIT by its default action, the others through the
// program's own handling) and the one that stops it.
constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int handledCount = sizeof(handledSignals) / sizeof(handledSignals[0]);
struct sigaction previousActions[handledCount];

void restoreTerminal() {
    // Flushing drops a half-typed secret, so it never reaches the shell that takes over.
    if (savedDescriptor >= 0)
        tcsetattr(savedDescriptor, TCSAFLUSH, &savedSettings);
}

void restoreHandlers() {
    for (int i = 0; i < handledCount; ++i)
        sigaction(handledSignals[i], &previousActions[i], nullptr);
}

// A stop and its continuation are no answer: the read that waits for the secret goes on
// (SA_RESTART), where the signals that end the program interrupt it.
void setDisposition(int number, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

void onStop(int number) {
    // Stopped (Ctrl-Z), the shell gets the terminal back as it was; continued, the prompt
    // reads with echo off again.
    const int descriptor = savedDescriptor;
    restoreTerminal();
    setDisposition(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    // Here again after SIGCONT.
    pthread_sigmask(SIG_BLOCK, &only, nullptr);
    setDisposition(number, onStop);
    if (descriptor >= 0 && savedDescriptor == descriptor)
        tcsetattr(descriptor, TCSANOW, &quietSettings);
}

void onSignal(int number) {
    restoreTerminal();
    savedDescriptor = -1;
    restoreHandlers();
    // Leave the cursor on a fresh line, then end as the signal would have without us.
    const char lineFeed = '\n';
    (void)!write(STDERR_FILENO, &lineFeed, 1);
    raise(number);
}

} // namespace

EchoGuard::EchoGuard(int descriptor) {
    if (descriptor < 0 || isatty(descriptor) != 1 || tcgetattr(descriptor, &savedSettings) != 0)
        return;
    quietSettings = savedSettings;
    quietSettings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quietSettings.c_lflag |= ECHONL;
    for (int i = 0; i < handledCount; ++i) {
        const bool stop = handledSignals[i] == SIGTSTP;
        struct sigaction action = {};
        action.sa_handler = stop ? onStop : onSignal;
        action.sa_flags = stop ? SA_RESTART : 0;
        sigemptyset(&action.sa_mask);
        sigaction(handledSignals[i], &action, &previousActions[i]);
    }
    savedDescriptor = descriptor;
    if (tcsetattr(descriptor, TCSAFLUSH, &quietSettings) != 0) {
        savedDescriptor = -1;
        restoreHandlers();
        return;
    }
    active_ = true;
}

EchoGuard::~EchoGuard() {
    if (!active_)
        return;
    restoreTerminal();
    savedDescriptor = -1;
    restoreHandlers();
}

} // namespace tarvo
